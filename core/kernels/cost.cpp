// kernels/cost.cpp -- the L2 cost between two placed sub-images: the sum
// of squared differences over the union of the two rectangles, in one
// fixed order, compiled for each target.
//
// Real pixel types take that sequential double sum as it stands.  Integer
// types gather the same terms exactly in integers (see sums.hpp), with
// vector kernels for the 8- and 16-bit overlap, and fall back to the
// sequential sum when the exact total would reach 2^53.
#include "cost.hpp"

#include "pixel.hpp"
#include "sums.hpp"

#include <array>
#include <cmath>

#include "begin_kernels.hpp"
#include "vector_sums.hpp"

namespace rastix::cost {
namespace {

using sums::add_in_order;
using sums::double2;
using sums::lane_total;
using sums::load2;
#if RASTIX_SIMD_HAS_AVX2
using sums::add_lanes_32;
#endif


// The sequential double sum, in the order of the walk below.
template <class T>
struct sequential_sum {
  double background;
  double sum = 0.0;

  void overlap(const T *a, const T *b, int64_t n) {
    int64_t x = 0;
    if constexpr (std::is_floating_point_v<T>) {
      for (; x + 2 <= n; x += 2) {
        const double2 d = load2(b + x) - load2(a + x);
        add_in_order(sum, d * d);
      }
    }
    for (; x < n; ++x) {
      const double d = double(b[x]) - double(a[x]);
      sum += d * d;
    }
  }
  void alone(const T *v, int64_t n) {
    int64_t x = 0;
    if constexpr (std::is_floating_point_v<T>) {
      const double2 bg = {background, background};
      for (; x + 2 <= n; x += 2) {
        const double2 d = load2(v + x) - bg;
        add_in_order(sum, d * d);
      }
    }
    for (; x < n; ++x) {
      const double d = double(v[x]) - background;
      sum += d * d;
    }
  }
  void overlap_rows(const T *a, int64_t sa, const T *b, int64_t sb, int64_t n, int64_t rows) {
    for (int64_t y = 0; y < rows; ++y) overlap(a + y * sa, b + y * sb, n);
  }
  bool exact() const { return true; }
  double result() const { return sum; }
};

// ---------------------------------------------------------------- kernels
// The exact sum of (b - a)^2 over N pixels of an 8- or 16-bit row.  Signed
// pixels are moved to the unsigned range by flipping their sign bit, which
// leaves every difference as it is.

// The exact sum of (b - a)^2 over pixels X .. N - 1.
template <class U>
uint64_t squared_differences_from(const U *a, const U *b, int64_t x, int64_t n, bool is_signed) {
  const int sign = is_signed ? 1 << (8 * sizeof(U) - 1) : 0;
  uint64_t total = 0;
  for (; x < n; ++x) {
    const int64_t d = int64_t(b[x] ^ sign) - int64_t(a[x] ^ sign);
    total += uint64_t(d * d);
  }
  return total;
}

#if RASTIX_SIMD_HAS_AVX2
template <class U>
uint64_t squared_differences(const U *a, const U *b, int64_t n,
                                                             bool is_signed) {
  constexpr int sign_bit = 1 << (8 * sizeof(U) - 1);
  const __m256i flip = sizeof(U) == 1 ? _mm256_set1_epi8(char(is_signed ? sign_bit : 0))
                                      : _mm256_set1_epi16(short(is_signed ? sign_bit : 0));
  const __m256i zero = _mm256_setzero_si256();
  auto load = [flip](const U *p) {
    return _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), flip);
  };
  __m256i acc64 = zero;
  int64_t x = 0;
  if constexpr (sizeof(U) == 1) {
    while (n - x >= 32) {
      // Each 32-bit lane gains at most 4 * 255^2 a step: flush to 64 bits
      // well before it could wrap.
      const int64_t steps = (n - x) / 32 < 4096 ? (n - x) / 32 : 4096;
      __m256i acc32 = zero;
      for (int64_t k = 0; k < steps; ++k, x += 32) {
        const __m256i va = load(a + x), vb = load(b + x);
        const __m256i d = _mm256_or_si256(_mm256_subs_epu8(va, vb), _mm256_subs_epu8(vb, va));
        const __m256i lo = _mm256_unpacklo_epi8(d, zero), hi = _mm256_unpackhi_epi8(d, zero);
        acc32 = _mm256_add_epi32(
            acc32, _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
      }
      acc64 = add_lanes_32(acc64, acc32);
    }
  } else {
    const __m256i low32 = _mm256_set1_epi64x(0xffffffff);
    for (; n - x >= 16; x += 16) {
      const __m256i va = load(a + x), vb = load(b + x);
      const __m256i d = _mm256_or_si256(_mm256_subs_epu16(va, vb), _mm256_subs_epu16(vb, va));
      // |d| < 2^16, so d^2 fits 32 bits: its low and high halves, paired.
      const __m256i lo = _mm256_mullo_epi16(d, d), hi = _mm256_mulhi_epu16(d, d);
      const __m256i p0 = _mm256_unpacklo_epi16(lo, hi), p1 = _mm256_unpackhi_epi16(lo, hi);
      const __m256i s0 = _mm256_add_epi64(_mm256_and_si256(p0, low32), _mm256_srli_epi64(p0, 32));
      const __m256i s1 = _mm256_add_epi64(_mm256_and_si256(p1, low32), _mm256_srli_epi64(p1, 32));
      acc64 = _mm256_add_epi64(acc64, _mm256_add_epi64(s0, s1));
    }
  }
  return lane_total(acc64) + squared_differences_from(a, b, x, n, is_signed);
}
#else
// The same sums in the generic vectors of the target: the absolute
// differences widened, squared and gathered in lanes wide enough.
template <class U>
uint64_t squared_differences(const U *a, const U *b, int64_t n, bool is_signed) {
  constexpr int lanes = simd::bytes / int(sizeof(U));
  using V = simd::vec<U, lanes>;
  using U32 = simd::vec<uint32_t, lanes>;
  const V flip = simd::splat<V>(U(is_signed ? U(1) << (8 * sizeof(U) - 1) : 0));
  uint64_t total = 0;
  int64_t x = 0;
  while (n - x >= lanes) {
    // 8 bits: a lane gains at most 255^2 a step, 16 bits at most 65535^2,
    // so the 32-bit lanes are gathered into 64 bits every 4096 steps, or
    // at every step.
    const int64_t most = sizeof(U) == 1 ? 4096 : 1;
    const int64_t steps = (n - x) / lanes < most ? (n - x) / lanes : most;
    U32 acc32{};
    for (int64_t k = 0; k < steps; ++k, x += lanes) {
      const V va = simd::load<V>(a + x) ^ flip, vb = simd::load<V>(b + x) ^ flip;
      const U32 d = __builtin_convertvector(va > vb ? va - vb : vb - va, U32);
      acc32 += d * d;
    }
    total += lane_total(__builtin_convertvector(acc32, simd::vec<uint64_t, lanes>));
  }
  return total + squared_differences_from(a, b, x, n, is_signed);
}
#endif

// The exact sum of an integer type's overlap row, when a vector kernel
// serves the type; rows are cut so that a part stays below 2^63.
template <class T>
bool vector_overlap(const T *a, const T *b, int64_t n, exact_total &acc) {
  if constexpr (sizeof(T) <= 2 && std::is_integral_v<T>) {
    constexpr int64_t chunk = int64_t(1) << 30;
    for (int64_t x = 0; x < n && acc.exact; x += chunk) {
      const int64_t m = n - x < chunk ? n - x : chunk;
      using U = std::make_unsigned_t<T>;
      acc.add_part(squared_differences(reinterpret_cast<const U *>(a + x),
                                       reinterpret_cast<const U *>(b + x), m, std::is_signed_v<T>));
    }
    return true;
  } else {
    (void)a, (void)b, (void)n, (void)acc;
    return false;
  }
}

// The exact integer accumulation for integer pixel types.  Background
// terms join it when the background level is an integer; otherwise the
// sequential double sum takes over from the exact total of the overlap,
// which comes first in the order.
template <class T>
struct integer_sum {
  double background;
  bool background_is_integer;
  exact_total acc;
  bool in_double = false;
  double sum = 0.0;

  static void add_overlap(const T *a, const T *b, int64_t n, exact_total &to) {
    if (!to.exact || vector_overlap(a, b, n, to)) return;
    for (int64_t x = 0; x < n; ++x) {
      const double d = double(b[x]) - double(a[x]);
      to.add_term(d * d);
    }
  }
  // The overlap comes first in the order, so its exact total may be
  // gathered in bands of rows.
  void overlap_rows(const T *a, int64_t sa, const T *b, int64_t sb, int64_t n, int64_t rows) {
    acc.add_total(exact_rows_total(rows, n, exact_sum_min_terms, [&](int64_t y, exact_total &part) {
      add_overlap(a + y * sa, b + y * sb, n, part);
    }));
  }
  void alone(const T *v, int64_t n) {
    if (!acc.exact) return;
    if (background_is_integer) {
      for (int64_t x = 0; x < n; ++x) {
        const double d = double(v[x]) - background;
        acc.add_term(d * d);
      }
      return;
    }
    if (!in_double) {
      in_double = true;
      sum = double(acc.total);
    }
    for (int64_t x = 0; x < n; ++x) {
      const double d = double(v[x]) - background;
      sum += d * d;
    }
  }
  bool exact() const { return acc.exact; }
  double result() const { return in_double ? sum : double(acc.total); }
};

// Visits every pixel of the union once, in the order that defines the
// result, and returns the number of pixels of the union.
template <class T, class Sum>
int64_t walk_union(const T *a, int64_t wa, int64_t ha, int64_t sa, const T *b, int64_t wb,
                   int64_t hb, int64_t sb, int64_t xoff, int64_t yoff, Sum &sum) {
  // The overlap tests are written so that no extreme displacement can
  // overflow: -xoff is formed only once xoff > -wb.
  const bool cols = xoff >= 0 ? xoff < wa : xoff > -wb;
  const bool rows = yoff >= 0 ? yoff < ha : yoff > -hb;
  if (!cols || !rows) {
    for (int64_t y = 0; y < ha; ++y) sum.alone(a + y * sa, wa);
    for (int64_t y = 0; y < hb; ++y) sum.alone(b + y * sb, wb);
    return wa * ha + wb * hb;
  }
  const int64_t ax0 = xoff >= 0 ? xoff : 0, bx0 = xoff >= 0 ? 0 : -xoff;
  const int64_t ax1 = wa < xoff + wb ? wa : xoff + wb, bx1 = ax1 - xoff;
  const int64_t ay0 = yoff >= 0 ? yoff : 0, by0 = yoff >= 0 ? 0 : -yoff;
  const int64_t ay1 = ha < yoff + hb ? ha : yoff + hb, by1 = ay1 - yoff;
  sum.overlap_rows(a + ay0 * sa + ax0, sa, b + by0 * sb + bx0, sb, ax1 - ax0, ay1 - ay0);
  for (int64_t y = 0; y < ay0; ++y) sum.alone(a + y * sa, wa);
  for (int64_t y = ay0; y < ay1; ++y) {
    sum.alone(a + y * sa, ax0);
    sum.alone(a + y * sa + ax1, wa - ax1);
  }
  for (int64_t y = ay1; y < ha; ++y) sum.alone(a + y * sa, wa);
  for (int64_t y = 0; y < by0; ++y) sum.alone(b + y * sb, wb);
  for (int64_t y = by0; y < by1; ++y) {
    sum.alone(b + y * sb, bx0);
    sum.alone(b + y * sb + bx1, wb - bx1);
  }
  for (int64_t y = by1; y < hb; ++y) sum.alone(b + y * sb, wb);
  return wa * ha + wb * hb - (ax1 - ax0) * (ay1 - ay0);
}

template <class T>
double cost_l2(const void *a_data, int64_t a_offset, int64_t wa, int64_t ha, int64_t sa,
               const void *b_data, int64_t b_offset, int64_t wb, int64_t hb, int64_t sb, int64_t xoff, int64_t yoff,
               double background, double scale) {
  fp_trap_guard guard;
  const T *a = static_cast<const T *>(a_data) + a_offset;
  const T *b = static_cast<const T *>(b_data) + b_offset;
  double sum;
  int64_t n;
  if constexpr (std::is_integral_v<T>) {
    const bool integer_background =
        std::isfinite(background) && std::floor(background) == background;
    integer_sum<T> exact{background, integer_background, {}};
    n = walk_union(a, wa, ha, sa, b, wb, hb, sb, xoff, yoff, exact);
    if (exact.exact()) {
      sum = exact.result();
    } else {
      sequential_sum<T> plain{background};
      walk_union(a, wa, ha, sa, b, wb, hb, sb, xoff, yoff, plain);
      sum = plain.result();
    }
  } else {
    sequential_sum<T> plain{background};
    n = walk_union(a, wa, ha, sa, b, wb, hb, sb, xoff, yoff, plain);
    sum = plain.result();
  }
  if (scale == 0.0) scale = 1.0 / double(n);
  // Stored before the guard restores the caller's traps: left to itself
  // the compiler may do the product after the restore, where an overflow
  // to infinity traps.
  volatile double cost = scale * sum;
  return cost;
}

}  // namespace

template <>
cost_fn kernel_for<simd::this_target>(int32_t type) {
  static constexpr auto table = simd::table_by_type(
      scalar_types{}, [](auto t) { return &cost_l2<typename decltype(t)::type>; });
  return table[size_t(type - 1)];
}

}  // namespace rastix::cost

#include "end_kernels.hpp"
