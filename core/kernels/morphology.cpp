// kernels/morphology.cpp -- the fast path of the running minimum and
// maximum over a disc, in vectors of the target it is compiled for (see
// morphology.cpp for the algorithm and why it matches the direct scan).
#include "morphology.hpp"

#include "pixel.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "begin_kernels.hpp"

#define MORPH_INLINE inline __attribute__((always_inline))

namespace rastix::morphology {
namespace {

// ------------------------------------------------------------------ order

// The fast path picks between values that are never NaN and, unless the
// zero signs are settled afterwards, never +0 against -0: the operand order
// is free, and A first lets the compiler take B from memory.

template <class T> struct min_op {
  static constexpr T identity() {
    return std::numeric_limits<T>::has_infinity ? std::numeric_limits<T>::infinity()
                                                : std::numeric_limits<T>::max();
  }
  template <class V> static MORPH_INLINE V pick(const V &a, const V &b) { return a < b ? a : b; }
};

template <class T> struct max_op {
  static constexpr T identity() {
    return std::numeric_limits<T>::has_infinity ? -std::numeric_limits<T>::infinity()
                                                : std::numeric_limits<T>::lowest();
  }
  template <class V> static MORPH_INLINE V pick(const V &a, const V &b) { return a > b ? a : b; }
};

template <class T> struct vectors {
  using vec = simd::vec<T>;
  static constexpr int64_t lanes = simd::bytes / int64_t(sizeof(T));

  static MORPH_INLINE vec load(const T *p) { return simd::load<vec>(p); }
  static MORPH_INLINE void store(T *p, const vec &v) { simd::store(p, v); }
  static MORPH_INLINE vec splat(T t) { return vec{} + t; }
};

template <class T, bool MN, bool MX>
struct fast {
  using S = vectors<T>;
  using vec = typename S::vec;
  static constexpr int64_t lanes = S::lanes;
  static constexpr bool real = std::is_floating_point_v<T>;

  // NaN becomes the identity of the operation, so the extrema ignore it.
  template <class Op> static MORPH_INLINE vec clean(const vec &v) {
    if constexpr (real) return v == v ? v : S::splat(Op::identity());
    return v;
  }
  template <class Op> static MORPH_INLINE T clean(T v) {
    if constexpr (real) return v == v ? v : Op::identity();
    return v;
  }
  // A NaN centre is its own result.
  static MORPH_INLINE vec keep_nan(const vec &m, const vec &c) {
    if constexpr (real) return c == c ? m : c;
    return m;
  }
  static MORPH_INLINE T keep_nan(T m, T c) {
    if constexpr (real) return c == c ? m : c;
    return m;
  }

  // Records whether +0 and -0 occur among the source values seen; every
  // source pixel passes through see() once at least.
  struct zero_marks {
    using U = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
    using uvec = simd::vec<U, simd::bytes / int(sizeof(U))>;
    static constexpr U sign = U(1) << (8 * sizeof(U) - 1);
    uvec pos{}, neg{};
    bool p = false, n = false;

    MORPH_INLINE void see(const vec &v) {
      if constexpr (real) {
        uvec b;
        std::memcpy(&b, &v, sizeof b);
        pos |= uvec(b == 0);
        neg |= uvec(b == sign);
      }
    }
    MORPH_INLINE void see(T v) {
      if constexpr (real) {
        U b;
        std::memcpy(&b, &v, sizeof b);
        p |= b == 0;
        n |= b == sign;
      }
    }
    bool both() {
      for (int64_t k = 0; k < int64_t(sizeof(uvec) / sizeof(U)); ++k) {
        p |= pos[k] != 0;
        n |= neg[k] != 0;
      }
      return p && n;
    }
  };

  // DST[i] = pick(A[i], B[i]) (and C[i]) for i < N, four vectors a step,
  // past N into the slack.  Each step loads before it stores, so DST may
  // be A with B and C further on.
  template <class Op>
  static MORPH_INLINE void pick_rows(T *dst, const T *a, const T *b, int64_t n) {
    for (int64_t i = 0; i < n; i += 4 * lanes) {
      const vec v0 = Op::pick(S::load(a + i), S::load(b + i));
      const vec v1 = Op::pick(S::load(a + i + lanes), S::load(b + i + lanes));
      const vec v2 = Op::pick(S::load(a + i + 2 * lanes), S::load(b + i + 2 * lanes));
      const vec v3 = Op::pick(S::load(a + i + 3 * lanes), S::load(b + i + 3 * lanes));
      S::store(dst + i, v0);
      S::store(dst + i + lanes, v1);
      S::store(dst + i + 2 * lanes, v2);
      S::store(dst + i + 3 * lanes, v3);
    }
  }
  template <class Op>
  static MORPH_INLINE void pick_rows(T *dst, const T *a, const T *b, const T *c, int64_t n) {
    for (int64_t i = 0; i < n; i += 2 * lanes) {
      const vec v0 = Op::pick(Op::pick(S::load(a + i), S::load(b + i)), S::load(c + i));
      const vec v1 = Op::pick(Op::pick(S::load(a + i + lanes), S::load(b + i + lanes)),
                              S::load(c + i + lanes));
      S::store(dst + i, v0);
      S::store(dst + i + lanes, v1);
    }
  }

  // ---- radius 1: the 3 x 3 square, columns first

  // The extremum of one column of three.  pick(value, running) keeps the
  // running value against a NaN, and the running value starts at the
  // identity: no NaN gets through.  V is a vector or a single pixel.
  template <class Op, class V>
  static MORPH_INLINE V column(const V &above, const V &centre, const V &below) {
    V v = above;
    if constexpr (real) {
      const V identity = V{} + Op::identity();
      v = Op::pick(v, identity);
    }
    return Op::pick(below, Op::pick(centre, v));
  }

  template <class Op> static MORPH_INLINE vec across(const T *col) {
    return Op::pick(Op::pick(S::load(col), S::load(col + 1)), S::load(col + 2));
  }
  template <class Op> static MORPH_INLINE T across_one(const T *col) {
    return Op::pick(Op::pick(col[0], col[1]), col[2]);
  }

  // One output row of each result wanted, both from the same loads.
  // ABOVE and BELOW are the centre row itself at the top and bottom
  // borders: a row taken twice changes no extremum.
  static MORPH_INLINE void square_row(const request &q, const T *above, const T *centre,
                                      const T *below, T *col_lo, T *col_hi, T *out_lo,
                                      T *out_hi, zero_marks &z) {
    using lo = min_op<T>;
    using hi = max_op<T>;
    const int64_t w = q.width;
    if (MN) col_lo[0] = col_lo[w + 1] = lo::identity();
    if (MX) col_hi[0] = col_hi[w + 1] = hi::identity();
    int64_t x = 0;
    for (; x + lanes <= w; x += lanes) {
      const vec a = S::load(above + x), c = S::load(centre + x), b = S::load(below + x);
      z.see(c);
      if (MN) S::store(col_lo + 1 + x, column<lo>(a, c, b));
      if (MX) S::store(col_hi + 1 + x, column<hi>(a, c, b));
    }
    for (; x < w; ++x) {
      z.see(centre[x]);
      if (MN) col_lo[1 + x] = column<lo>(above[x], centre[x], below[x]);
      if (MX) col_hi[1 + x] = column<hi>(above[x], centre[x], below[x]);
    }
    x = 0;
    for (; x + lanes <= w; x += lanes) {
      const vec c = S::load(centre + x);
      if (MN) S::store(out_lo + x, keep_nan(across<lo>(col_lo + x), c));
      if (MX) S::store(out_hi + x, keep_nan(across<hi>(col_hi + x), c));
    }
    for (; x < w; ++x) {
      if (MN) out_lo[x] = keep_nan(across_one<lo>(col_lo + x), centre[x]);
      if (MX) out_hi[x] = keep_nan(across_one<hi>(col_hi + x), centre[x]);
    }
  }

  static MORPH_INLINE void square(const request &q, const plan &p, T *work, zero_marks &z) {
    const T *src = static_cast<const T *>(q.src);
    T *col_lo = work;
    T *col_hi = work + (MN ? p.row_len : 0);
    for (int64_t y = 0; y < q.height; ++y) {
      const T *centre = src + y * q.src_stride;
      const T *above = y > 0 ? centre - q.src_stride : centre;
      const T *below = y + 1 < q.height ? centre + q.src_stride : centre;
      square_row(q, above, centre, below, col_lo, col_hi,
                 MN ? static_cast<T *>(q.lmin) + y * q.lmin_stride : nullptr,
                 MX ? static_cast<T *>(q.lmax) + y * q.lmax_stride : nullptr, z);
    }
  }

  // ---- any radius: chords in bands of rows

  // Fills buffer row ROW (of both results) with the source columns
  // x0 - rc .. x0 + tile + rc - 1 of SRC_ROW, cleaned, and the identity
  // where the columns fall outside the image.
  static MORPH_INLINE void load_row(const request &q, const T *src_row, int64_t x0,
                                    int64_t rc, int64_t len, T *lo, T *hi, zero_marks &z) {
    const int64_t first = x0 - rc;  // image column of buffer position 0
    const int64_t left = std::min(len, std::max<int64_t>(0, -first));
    const int64_t end = std::min(len, q.width - first);
    for (int64_t i = 0; i < left; ++i) {
      if (MN) lo[i] = min_op<T>::identity();
      if (MX) hi[i] = max_op<T>::identity();
    }
    int64_t i = left;
    for (; i + lanes <= end; i += lanes) {
      const vec v = S::load(src_row + first + i);
      z.see(v);
      if (MN) S::store(lo + i, clean<min_op<T>>(v));
      if (MX) S::store(hi + i, clean<max_op<T>>(v));
    }
    for (; i < end; ++i) {
      const T v = src_row[first + i];
      z.see(v);
      if (MN) lo[i] = clean<min_op<T>>(v);
      if (MX) hi[i] = clean<max_op<T>>(v);
    }
    for (i = std::max(end, left); i < len; ++i) {
      if (MN) lo[i] = min_op<T>::identity();
      if (MX) hi[i] = max_op<T>::identity();
    }
  }

  // A buffer row holds the running extrema of half-width a, shifted left
  // by a: position i covers row positions i .. i + 2a.  Widening to b uses
  // R_{a+k}[i] = pick(R_a[i], R_a[i + 2k]) for k <= a (the two windows
  // overlap or touch), and the three-way step for a = 0.  In place: each
  // vector reads its own and later positions only.
  template <class Op> static MORPH_INLINE void widen(T *row, int64_t a, int64_t b, int64_t len) {
    while (a < b) {
      if (a == 0) {
        pick_rows<Op>(row, row, row + 1, row + 2, len - 2);
        a = 1;
        continue;
      }
      const int64_t k = std::min(b - a, a);
      pick_rows<Op>(row, row, row + 2 * k, len - 2 * (a + k));
      a += k;
    }
  }

  // acc = pick over ROWS (each read from OFFSET on), or pick of acc with
  // them once the row has been started.
  // Four vectors at a time, so the row pointers and the loop cost little.
  template <class Op>
  static MORPH_INLINE void fold(T *acc, bool started, const T *const *rows, int64_t n,
                                int64_t offset, int64_t count) {
    const T *first = started ? acc : rows[0] + offset;
    const int64_t t0 = started ? 0 : 1;
    for (int64_t j = 0; j < count; j += 4 * lanes) {
      vec v0 = S::load(first + j), v1 = S::load(first + j + lanes);
      vec v2 = S::load(first + j + 2 * lanes), v3 = S::load(first + j + 3 * lanes);
      for (int64_t t = t0; t < n; ++t) {
        const T *row = rows[t] + offset + j;
        v0 = Op::pick(v0, S::load(row));
        v1 = Op::pick(v1, S::load(row + lanes));
        v2 = Op::pick(v2, S::load(row + 2 * lanes));
        v3 = Op::pick(v3, S::load(row + 3 * lanes));
      }
      S::store(acc + j, v0);
      S::store(acc + j + lanes, v1);
      S::store(acc + j + 2 * lanes, v2);
      S::store(acc + j + 3 * lanes, v3);
    }
  }

  static MORPH_INLINE void store_row(T *out, const T *acc, const T *centre, int64_t count) {
    int64_t j = 0;
    for (; j + lanes <= count; j += lanes)
      S::store(out + j, keep_nan(S::load(acc + j), S::load(centre + j)));
    for (; j < count; ++j) out[j] = keep_nan(acc[j], centre[j]);
  }

  static MORPH_INLINE void chords(const request &q, const plan &p, void *work, zero_marks &z) {
    const T *src = static_cast<const T *>(q.src);
    const int64_t r = q.radius, rv = p.rv, rc = p.rc, h = q.height;
    const T **fold_rows = static_cast<const T **>(work);
    char *started = static_cast<char *>(work) + size_t(2 * rv + 1) * sizeof(void *);
    T *buf_lo = reinterpret_cast<T *>(static_cast<char *>(work) + fold_header_bytes(p));
    T *buf_hi = buf_lo + (MN ? p.buf_elems : 0);
    const size_t acc_at = size_t(p.buf_rows * p.row_len);
    T *acc_lo = buf_lo + acc_at, *acc_hi = buf_hi + acc_at;
    // Half-width of disc row d, clipped to the image width.
    const int64_t *half = q.table + r;

    for (int64_t y0 = 0; y0 < h; y0 += p.band) {
      const int64_t y1 = std::min(h, y0 + p.band);
      const int64_t s0 = std::max<int64_t>(0, y0 - rv), s1 = std::min(h, y1 + rv);
      for (int64_t x0 = 0; x0 < q.width; x0 += p.tile) {
        const int64_t tw = std::min(p.tile, q.width - x0);
        const int64_t len = tw + 2 * rc;
        const int64_t count = round_up(tw, 4 * lanes);
        for (int64_t s = s0; s < s1; ++s)
          load_row(q, src + s * q.src_stride, x0, rc, len, buf_lo + (s - s0) * p.row_len,
                   buf_hi + (s - s0) * p.row_len, z);
        std::memset(started, 0, size_t(y1 - y0));
        int64_t level = 0;
        // Disc rows d = rv .. 0 in groups of equal half-width, so the
        // half-widths only grow.
        for (int64_t d = rv; d >= 0;) {
          const int64_t hw = std::min(half[d], rc), dhi = d;
          while (d > 0 && std::min(half[d - 1], rc) == hw) --d;
          const int64_t dlo = d;
          d = dlo - 1;
          // Rows at distance <= dhi from the band take part from here on.
          const int64_t a0 = std::max(s0, y0 - dhi), a1 = std::min(s1, y1 + dhi);
          if (hw > level) {
            for (int64_t s = a0; s < a1; ++s) {
              if (MN) widen<min_op<T>>(buf_lo + (s - s0) * p.row_len, level, hw, len);
              if (MX) widen<max_op<T>>(buf_hi + (s - s0) * p.row_len, level, hw, len);
            }
            level = hw;
          }
          const int64_t offset = rc - hw;
          for (int64_t y = y0; y < y1; ++y) {
            int64_t n = 0;
            for (int64_t dy = -dhi; dy <= dhi; ++dy) {
              if (dy == -dlo + 1 && dlo > 0) dy = dlo;  // skip the rows of wider chords
              const int64_t s = y + dy;
              if (s >= 0 && s < h) fold_rows[n++] = buf_lo + (s - s0) * p.row_len;
            }
            if (n == 0) continue;
            const bool begun = started[y - y0];
            if (MN) fold<min_op<T>>(acc_lo + (y - y0) * p.acc_len, begun, fold_rows, n,
                                    offset, count);
            if (MX) {
              for (int64_t t = 0; t < n; ++t) fold_rows[t] = buf_hi + (fold_rows[t] - buf_lo);
              fold<max_op<T>>(acc_hi + (y - y0) * p.acc_len, begun, fold_rows, n, offset,
                              count);
            }
            started[y - y0] = 1;
          }
        }
        for (int64_t y = y0; y < y1; ++y) {
          const T *centre = src + y * q.src_stride + x0;
          if (MN) store_row(static_cast<T *>(q.lmin) + y * q.lmin_stride + x0,
                            acc_lo + (y - y0) * p.acc_len, centre, tw);
          if (MX) store_row(static_cast<T *>(q.lmax) + y * q.lmax_stride + x0,
                            acc_hi + (y - y0) * p.acc_len, centre, tw);
        }
      }
    }
  }

  // ---- any radius: source rows streamed through a ring, at every level

  // DST = SRC (half-width a) widened to half-width b; SRC is left alone.
  template <class Op>
  static MORPH_INLINE void widen_into(T *dst, const T *src, int64_t a, int64_t b, int64_t len) {
    if (a == b) {
      std::memcpy(dst, src, size_t(len) * sizeof(T));
      return;
    }
    if (a == 0) {
      pick_rows<Op>(dst, src, src + 1, src + 2, len - 2);
      widen<Op>(dst, 1, b, len);
      return;
    }
    const int64_t k = std::min(b - a, a);
    pick_rows<Op>(dst, src, src + 2 * k, len - 2 * (a + k));
    widen<Op>(dst, a + k, b, len);
  }

  // One output row straight from the N row pointers, four vectors at a
  // time; the last partial vector goes through a small buffer, so nothing
  // is read or written past the row of the caller's images.
  template <class Op>
  static MORPH_INLINE void fold_out(T *out, const T *centre, const T *const *rows, int64_t n,
                                    int64_t count) {
    int64_t j = 0;
    for (; j + 4 * lanes <= count; j += 4 * lanes) {
      const T *r0 = rows[0] + j;
      vec v0 = S::load(r0), v1 = S::load(r0 + lanes);
      vec v2 = S::load(r0 + 2 * lanes), v3 = S::load(r0 + 3 * lanes);
      for (int64_t t = 1; t < n; ++t) {
        const T *row = rows[t] + j;
        v0 = Op::pick(v0, S::load(row));
        v1 = Op::pick(v1, S::load(row + lanes));
        v2 = Op::pick(v2, S::load(row + 2 * lanes));
        v3 = Op::pick(v3, S::load(row + 3 * lanes));
      }
      S::store(out + j, keep_nan(v0, S::load(centre + j)));
      S::store(out + j + lanes, keep_nan(v1, S::load(centre + j + lanes)));
      S::store(out + j + 2 * lanes, keep_nan(v2, S::load(centre + j + 2 * lanes)));
      S::store(out + j + 3 * lanes, keep_nan(v3, S::load(centre + j + 3 * lanes)));
    }
    for (; j < count; j += lanes) {
      vec v = S::load(rows[0] + j);
      for (int64_t t = 1; t < n; ++t) v = Op::pick(v, S::load(rows[t] + j));
      if (j + lanes <= count) {
        S::store(out + j, keep_nan(v, S::load(centre + j)));
      } else {
        T part[lanes];
        S::store(part, v);
        for (int64_t i = 0; j + i < count; ++i) out[j + i] = keep_nan(part[i], centre[j + i]);
      }
    }
  }

  static MORPH_INLINE void ring(const request &q, const plan &p, void *work, zero_marks &z) {
    const T *src = static_cast<const T *>(q.src);
    const int64_t r = q.radius, rv = p.rv, rc = p.rc, h = q.height, nlev = p.levels;
    const T **fold_rows = static_cast<const T **>(work);
    int64_t *level_of = reinterpret_cast<int64_t *>(fold_rows + 2 * rv + 1);  // by |dy|
    int64_t *level = level_of + rv + 1;  // half-width of each level, growing
    int64_t k = -1;
    for (int64_t d = rv; d >= 0; --d) {
      const int64_t hw = std::min(q.table[r + d], rc);
      if (k < 0 || level[k] != hw) level[++k] = hw;
      level_of[d] = k;
    }
    T *load_lo = reinterpret_cast<T *>(static_cast<char *>(work) + fold_header_bytes(p));
    T *load_hi = load_lo + (MN ? p.buf_elems : 0);
    T *ring_lo = load_lo + p.row_len, *ring_hi = load_hi + p.row_len;
    const ptrdiff_t to_hi = ring_hi - ring_lo;
    auto slot = [&](int64_t s, int64_t lev) {
      return ring_lo + ((s % p.ring_rows) * nlev + lev) * p.row_len;
    };
    for (int64_t x0 = 0; x0 < q.width; x0 += p.tile) {
      const int64_t tw = std::min(p.tile, q.width - x0);
      const int64_t len = tw + 2 * rc;
      for (int64_t s = 0; s < h + rv; ++s) {
        if (s < h) {
          load_row(q, src + s * q.src_stride, x0, rc, len, load_lo, load_hi, z);
          for (int64_t l = 0; l < nlev; ++l) {
            T *dst = slot(s, l);
            const T *from = l > 0 ? dst - p.row_len : load_lo;
            const int64_t a = l > 0 ? level[l - 1] : 0;
            if (MN) widen_into<min_op<T>>(dst, from, a, level[l], len);
            if (MX) widen_into<max_op<T>>(dst + to_hi, l > 0 ? from + to_hi : load_hi, a,
                                          level[l], len);
          }
        }
        const int64_t y = s - rv;
        if (y < 0) continue;
        int64_t n = 0;
        for (int64_t dy = std::max(-rv, -y); dy <= std::min(rv, h - 1 - y); ++dy) {
          const int64_t l = level_of[dy < 0 ? -dy : dy];
          fold_rows[n++] = slot(y + dy, l) + (rc - level[l]);
        }
        const T *centre = src + y * q.src_stride + x0;
        if (MN) fold_out<min_op<T>>(static_cast<T *>(q.lmin) + y * q.lmin_stride + x0, centre,
                                    fold_rows, n, tw);
        if (MX) {
          for (int64_t t = 0; t < n; ++t) fold_rows[t] += to_hi;
          fold_out<max_op<T>>(static_cast<T *>(q.lmax) + y * q.lmax_stride + x0, centre,
                              fold_rows, n, tw);
        }
      }
    }
  }

  static MORPH_INLINE void run(const request &q, const plan &p, void *work, bool *zeros) {
    zero_marks z;
    if (q.radius == 1)
      square(q, p, static_cast<T *>(work), z);
    else if (p.ring)
      ring(q, p, work, z);
    else
      chords(q, p, work, z);
    *zeros = z.both();
  }
};

template <class T, bool MN, bool MX>
void run(const request &q, const plan &p, void *work, bool *zeros) {
  fast<T, MN, MX>::run(q, p, work, zeros);
}

}  // namespace

template <>
fast_fn kernel_for<simd::this_target>(int32_t type, bool mn, bool mx) {
  static constexpr auto table = simd::table_by_type(scalar_types{}, [](auto t) {
    using T = typename decltype(t)::type;
    return std::array<fast_fn, 3>{&run<T, true, false>, &run<T, false, true>, &run<T, true, true>};
  });
  return table[size_t(type - 1)][mn && mx ? 2 : mn ? 0 : 1];
}

}  // namespace rastix::morphology

#include "end_kernels.hpp"
