// kernels/noise.cpp -- the sum of squares of the noise estimate, compiled
// for each target.
//
// The sum is specified as one sequential double sum, row pair by row pair.
// Real pixel types take it as it stands; integer types gather the same
// terms exactly in integers (see sums.hpp), with vector kernels for 8-
// and 16-bit pixels, and fall back to the sequential sum when the exact
// total would reach 2^53.
#include "noise.hpp"

#include "pixel.hpp"
#include "sums.hpp"

#include <array>
#include <cmath>
#include <type_traits>

#include "begin_kernels.hpp"
#include "vector_sums.hpp"

namespace rastix::noise {
namespace {

using sums::add_in_order;
using sums::double2;
using sums::lane_total;
using sums::load2;
#if RASTIX_SIMD_HAS_AVX2
using sums::add_lanes_32;
#endif


// h = ((p - q) - r) + s for the block whose right column is X: p, q the
// pixels (x - 1, x) of row R0 and r, s those of row R1 below.  Each pixel
// is converted once: the right column of a block is the left of the next.
template <class T, class Add>
inline void block_terms(const T *r0, const T *r1, int64_t n, Add &&add) {
  double p = double(r0[0]), r = double(r1[0]);
  for (int64_t x = 1; x < n; ++x) {
    const double q = double(r0[x]), s = double(r1[x]);
    const double h = ((p - q) - r) + s;
    add(h * h);
    p = q;
    r = s;
  }
}

// ---------------------------------------------------------------- kernels
// The exact sum of h^2 over the blocks of an 8- or 16-bit row pair of N
// pixels.  h is unchanged when the same constant is added to all four
// pixels, so signed pixels are moved to the unsigned range by flipping
// their sign bit.

// The exact sum of h^2 over the blocks whose right column is X .. N - 1.
template <class U>
uint64_t block_squares_from(const U *r0, const U *r1, int64_t x, int64_t n, bool is_signed) {
  const int sign = is_signed ? 1 << (8 * sizeof(U) - 1) : 0;
  uint64_t total = 0;
  for (; x < n; ++x) {
    const int64_t h =
        ((int64_t(r0[x - 1] ^ sign) - int64_t(r0[x] ^ sign)) - int64_t(r1[x - 1] ^ sign)) +
        int64_t(r1[x] ^ sign);
    total += uint64_t(h * h);
  }
  return total;
}

#if RASTIX_SIMD_HAS_AVX2
template <class U>
uint64_t block_squares(const U *r0, const U *r1, int64_t n,
                                                       bool is_signed) {
  constexpr int sign_bit = 1 << (8 * sizeof(U) - 1);
  const __m128i flip = sizeof(U) == 1 ? _mm_set1_epi8(char(is_signed ? sign_bit : 0))
                                      : _mm_set1_epi16(short(is_signed ? sign_bit : 0));
  // Sixteen 8-bit pixels widened to 16 bits, or eight 16-bit ones to 32.
  auto widen = [flip](const U *p) {
    const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), flip);
    return sizeof(U) == 1 ? _mm256_cvtepu8_epi16(v) : _mm256_cvtepu16_epi32(v);
  };
  const __m256i zero = _mm256_setzero_si256();
  __m256i acc64 = zero;
  int64_t x = 1;  // right column of the next block
  if constexpr (sizeof(U) == 1) {
    while (n - x >= 16) {
      // |h| <= 510: each 32-bit lane gains at most 2 * 510^2 a step.
      const int64_t steps = (n - x) / 16 < 2048 ? (n - x) / 16 : 2048;
      __m256i acc32 = zero;
      for (int64_t k = 0; k < steps; ++k, x += 16) {
        const __m256i h = _mm256_add_epi16(
            _mm256_sub_epi16(_mm256_sub_epi16(widen(r0 + x - 1), widen(r0 + x)), widen(r1 + x - 1)),
            widen(r1 + x));
        acc32 = _mm256_add_epi32(acc32, _mm256_madd_epi16(h, h));
      }
      acc64 = add_lanes_32(acc64, acc32);
    }
  } else {
    for (; n - x >= 8; x += 8) {
      // |h| < 2^18: h^2 needs 64 bits, made from the even and the odd lanes.
      const __m256i h = _mm256_add_epi32(
          _mm256_sub_epi32(_mm256_sub_epi32(widen(r0 + x - 1), widen(r0 + x)), widen(r1 + x - 1)),
          widen(r1 + x));
      const __m256i odd = _mm256_srli_epi64(h, 32);
      acc64 = _mm256_add_epi64(
          acc64, _mm256_add_epi64(_mm256_mul_epi32(h, h), _mm256_mul_epi32(odd, odd)));
    }
  }
  return lane_total(acc64) + block_squares_from(r0, r1, x, n, is_signed);
}
#else
// The same sums in the generic vectors of the target: pixels widened to
// 16 bits (8-bit pixels) or 32 bits (16-bit pixels), h^2 gathered in 32-bit
// lanes (|h| <= 510, flushed every 2048 steps) or 64-bit ones.
template <class U>
uint64_t block_squares(const U *r0, const U *r1, int64_t n, bool is_signed) {
  constexpr int lanes = simd::bytes / int(sizeof(U));
  using V = simd::vec<U, lanes>;
  using H = simd::vec<std::conditional_t<sizeof(U) == 1, int16_t, int32_t>, lanes>;
  using S = simd::vec<std::conditional_t<sizeof(U) == 1, int32_t, int64_t>, lanes>;
  const V flip = simd::splat<V>(U(is_signed ? U(1) << (8 * sizeof(U) - 1) : 0));
  uint64_t total = 0;
  int64_t x = 1;  // right column of the next block
  while (n - x >= lanes) {
    const int64_t most = sizeof(U) == 1 ? 2048 : int64_t(1) << 40;
    const int64_t steps = (n - x) / lanes < most ? (n - x) / lanes : most;
    S acc{};
    for (int64_t k = 0; k < steps; ++k, x += lanes) {
      const H p = __builtin_convertvector(simd::load<V>(r0 + x - 1) ^ flip, H);
      const H q = __builtin_convertvector(simd::load<V>(r0 + x) ^ flip, H);
      const H r = __builtin_convertvector(simd::load<V>(r1 + x - 1) ^ flip, H);
      const H t = __builtin_convertvector(simd::load<V>(r1 + x) ^ flip, H);
      const S h = __builtin_convertvector(((p - q) - r) + t, S);
      acc += h * h;
    }
    total += lane_total(__builtin_convertvector(acc, simd::vec<uint64_t, lanes>));
  }
  return total + block_squares_from(r0, r1, x, n, is_signed);
}
#endif

// The exact sum of the blocks of one row pair into ACC, by a vector kernel
// when one serves the type; rows are cut so that a part stays below 2^63.
template <class T>
void exact_row_pair(const T *r0, const T *r1, int64_t n, exact_total &acc) {
  if constexpr (sizeof(T) <= 2) {
    {
      constexpr int64_t chunk = int64_t(1) << 24;  // h^2 < 2^35
      for (int64_t x = 0; x + 1 < n && acc.exact; x += chunk) {
        // Blocks x + 1 .. x + m - 1 of this piece; the next piece starts
        // at its last column so that no block is lost.
        const int64_t m = n - x < chunk + 1 ? n - x : chunk + 1;
        using U = std::make_unsigned_t<T>;
        acc.add_part(block_squares(reinterpret_cast<const U *>(r0 + x),
                                   reinterpret_cast<const U *>(r1 + x), m, std::is_signed_v<T>));
      }
      return;
    }
  }
  block_terms(r0, r1, n, [&](double t) { acc.add_term(t); });
}

template <class T>
double noise_sum(const void *data, int64_t width, int64_t height, int64_t stride) {
  const T *p = static_cast<const T *>(data);
  if constexpr (std::is_integral_v<T>) {
    const exact_total acc = exact_rows_total(
        height - 1, width, exact_sum_min_terms, [&](int64_t y, exact_total &part) {
          exact_row_pair(p + y * stride, p + (y + 1) * stride, width, part);
        });
    if (acc.exact) return double(acc.total);
  }
  double sum = 0.0;
  for (int64_t y = 0; y + 1 < height; ++y) {
    const T *r0 = p + y * stride, *r1 = r0 + stride;
    int64_t x = 1;  // right column of the next block
    if constexpr (std::is_floating_point_v<T>) {
      for (; x + 2 <= width; x += 2) {
        // The lower row is new to the cache (the upper one was read as the
        // lower row of the previous pair); a prefetch never faults.
        __builtin_prefetch(r1 + x + 64, 0, 3);
        const double2 h = ((load2(r0 + x - 1) - load2(r0 + x)) - load2(r1 + x - 1)) + load2(r1 + x);
        add_in_order(sum, h * h);
      }
    }
    block_terms(r0 + x - 1, r1 + x - 1, width - x + 1, [&](double t) { sum += t; });
  }
  return sum;
}

}  // namespace

template <>
noise_fn kernel_for<simd::this_target>(int32_t type) {
  static constexpr auto table = simd::table_by_type(
      scalar_types{}, [](auto t) { return &noise_sum<typename decltype(t)::type>; });
  return table[size_t(type - 1)];
}

}  // namespace rastix::noise

#include "end_kernels.hpp"
