// kernels/convert.cpp -- the row loops of img_copy, one for each
// (source, destination) pair of the fourteen pixel types, instantiated
// from one template and compiled for each target.
#include "convert.hpp"

#include "pixel.hpp"

#include <array>
#include <cstring>
#include <limits>

#include "begin_kernels.hpp"

namespace rastix::convert {
namespace {

// The luma of a colour pixel, evaluated in double precision in this exact
// order (red and green products first).
template <class C>
inline double luma(const C &p) {
  return (p.r * 0.2126 + p.g * 0.7152) + p.b * 0.0722;
}

// Truncation toward zero into the signed intermediate I.  A NaN or a value
// outside I's range gives I's most negative value, the one the x86
// conversion instructions give, without the C++ conversion, whose result
// would be undefined there.
template <class I, class R>
inline I truncate_to(R r) {
  constexpr R lowest = R(std::numeric_limits<I>::min());  // -2^31 or -2^63, exact
  return (r >= lowest && r < -lowest) ? I(r) : std::numeric_limits<I>::min();
}

// Real value to an integer destination: truncation toward zero through a
// signed intermediate, then the low bits.  R is float or double, and the
// 2^63 test of IMG_UINT64 is made in R's own precision.
template <class D, class R>
inline D integer_from_real(R r) {
  if constexpr (std::is_same_v<D, uint64_t>) {
    constexpr R two63 = R(9223372036854775808.0);
    if (r >= two63) return uint64_t(truncate_to<int64_t>(r - two63)) | (uint64_t(1) << 63);
    return uint64_t(truncate_to<int64_t>(r));
  } else if constexpr (std::is_same_v<D, int64_t>) {
    return truncate_to<int64_t>(r);
  } else if constexpr (std::is_same_v<D, uint32_t>) {
    return uint32_t(truncate_to<int64_t>(r));
  } else {
    return D(truncate_to<int32_t>(r));
  }
}

// The value a non-colour, non-complex destination D receives from the
// scalar value v (an integer, a real, a complex real part or a luma).
template <class D, class V>
inline D scalar_from_value(V v) {
  if constexpr (std::is_integral_v<D> && std::is_floating_point_v<V>) {
    return integer_from_real<D>(v);
  } else {
    return D(v);  // integer low bits, or nearest real
  }
}

// The single value a pixel gives toward a destination that is not of its
// own class: integers and reals themselves, the real part of a complex, the
// luma of a colour.
template <class S>
inline auto value_of(const S &s) {
  if constexpr (is_complex_pixel<S>) {
    return s.re;
  } else if constexpr (is_colour_pixel<S>) {
    return luma(s);
  } else {
    return s;
  }
}

template <class S, class D>
inline D convert_pixel(const S &s) {
  if constexpr (is_colour_pixel<D>) {
    if constexpr (is_colour_pixel<S>) {
      D d;
      d.r = s.r;
      d.g = s.g;
      d.b = s.b;
      if constexpr (std::is_same_v<D, rgba_t>) {
        if constexpr (std::is_same_v<S, rgba_t>) {
          d.a = s.a;
        } else {
          d.a = 255;
        }
      }
      return d;
    } else {
      const uint8_t g = scalar_from_value<uint8_t>(value_of(s));
      if constexpr (std::is_same_v<D, rgba_t>) {
        return D{g, g, g, 255};
      } else {
        return D{g, g, g};
      }
    }
  } else if constexpr (is_complex_pixel<D>) {
    using component = decltype(D::re);
    if constexpr (is_complex_pixel<S>) {
      return D{component(s.re), component(s.im)};
    } else {
      return D{scalar_from_value<component>(value_of(s)), component(0)};
    }
  } else {
    return scalar_from_value<D>(value_of(s));
  }
}

// Lumas are computed a chunk of a row at a time into a buffer of doubles,
// then converted like any double: both loops vectorise.
constexpr int64_t luma_chunk = 256;

#if RASTIX_SIMD_HAS_AVX2
// Lumas of N colour pixels into OUT, eight at a time with AVX2: the bytes
// are deinterleaved with shuffles and widened to doubles, then weighed in
// the same order as luma(), so every luma has the same bits.
template <class S>
inline int64_t lumas_avx2(const S *src, int64_t n, double *out) {
  constexpr bool rgba = std::is_same_v<S, rgba_t>;
  // Each load covers four pixels: red bytes to lanes 0..3, green to 4..7,
  // blue to 8..11.
  const __m128i gather = rgba ? _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, -1, -1, -1, -1)
                              : _mm_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1);
  const __m256d wr = _mm256_set1_pd(0.2126), wg = _mm256_set1_pd(0.7152), wb = _mm256_set1_pd(0.0722);
  // An RGB load reads 16 bytes for 12: stop while 4 more bytes remain.
  const int64_t stop = rgba ? n - 7 : n - 9;
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(src);
  int64_t x = 0;
  for (; x < stop; x += 8) {
    const __m128i lo = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(bytes + x * sizeof(S))), gather);
    const __m128i hi =
        _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(bytes + (x + 4) * sizeof(S))), gather);
    const __m128i rg = _mm_unpacklo_epi32(lo, hi);  // r0..r7 g0..g7
    const __m128i bx = _mm_unpackhi_epi32(lo, hi);  // b0..b7
    const __m256i r = _mm256_cvtepu8_epi32(rg);
    const __m256i g = _mm256_cvtepu8_epi32(_mm_srli_si128(rg, 8));
    const __m256i b = _mm256_cvtepu8_epi32(bx);
    for (int half = 0; half < 2; ++half) {
      const __m128i r4 = half ? _mm256_extracti128_si256(r, 1) : _mm256_castsi256_si128(r);
      const __m128i g4 = half ? _mm256_extracti128_si256(g, 1) : _mm256_castsi256_si128(g);
      const __m128i b4 = half ? _mm256_extracti128_si256(b, 1) : _mm256_castsi256_si128(b);
      const __m256d sum = _mm256_add_pd(
          _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(r4), wr), _mm256_mul_pd(_mm256_cvtepi32_pd(g4), wg)),
          _mm256_mul_pd(_mm256_cvtepi32_pd(b4), wb));
      _mm256_storeu_pd(out + x + 4 * half, sum);
    }
  }
  return x;
}

// Truncated lumas of N colour pixels into OUT (integer destinations), eight
// at a time with AVX2 and integer arithmetic.  With s = 2126 R + 7152 G +
// 722 B, the double luma lies within 1e-12 of s / 10000, so its truncation
// is s / 10000 rounded down whenever 10000 does not divide s (a quotient
// that is not an integer is at least 1e-4 from the next one).  Where it
// does (grey pixels among others) the double luma may fall just below the
// integer, so those lanes are computed in double precision as luma() does.
template <class S>
__attribute__((always_inline)) inline __m256i truncated_lumas8(const unsigned char *p) {
  constexpr bool rgba = std::is_same_v<S, rgba_t>;
  // Per 128-bit lane of four pixels: red and green widened to the two
  // 16-bit halves of each 32-bit lane, and blue alone.
  const __m256i to_rg = rgba ? _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1,
                                                0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1)
                             : _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1,
                                                0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1);
  const __m256i to_b = rgba ? _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1,
                                               2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1)
                            : _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1,
                                               2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
  const __m256i ten_thousand = _mm256_set1_epi32(10000);
  const __m256i px = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)p)),
      _mm_loadu_si128((const __m128i *)(p + 4 * sizeof(S))), 1);
  const __m256i rg = _mm256_shuffle_epi8(px, to_rg);
  const __m256i b = _mm256_shuffle_epi8(px, to_b);
  const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(rg, _mm256_set1_epi32(2126 | (7152 << 16))),
                                       _mm256_madd_epi16(b, _mm256_set1_epi32(722)));
  // The float quotient is within 2e-5 of s / 10000: its truncation is the
  // integer part, or one less when 10000 divides s.
  const __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), _mm256_set1_ps(1e-4f)));
  const __m256i rem = _mm256_sub_epi32(sum, _mm256_mullo_epi32(q, ten_thousand));
  const __m256i exact =
      _mm256_or_si256(_mm256_andnot_si256(_mm256_cmpeq_epi32(sum, _mm256_setzero_si256()),
                                          _mm256_cmpeq_epi32(rem, _mm256_setzero_si256())),
                      _mm256_cmpeq_epi32(rem, ten_thousand));
  if (_mm256_testz_si256(exact, exact)) return q;
  const __m256d wr = _mm256_set1_pd(0.2126), wg = _mm256_set1_pd(0.7152), wb = _mm256_set1_pd(0.0722);
  const __m256i r = _mm256_and_si256(rg, _mm256_set1_epi32(0xFFFF));
  const __m256i g = _mm256_srli_epi32(rg, 16);
  __m128i t[2];
  for (int half = 0; half < 2; ++half) {
    const __m128i r4 = half ? _mm256_extracti128_si256(r, 1) : _mm256_castsi256_si128(r);
    const __m128i g4 = half ? _mm256_extracti128_si256(g, 1) : _mm256_castsi256_si128(g);
    const __m128i b4 = half ? _mm256_extracti128_si256(b, 1) : _mm256_castsi256_si128(b);
    const __m256d l = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(r4), wr),
                                                  _mm256_mul_pd(_mm256_cvtepi32_pd(g4), wg)),
                                    _mm256_mul_pd(_mm256_cvtepi32_pd(b4), wb));
    t[half] = _mm256_cvttpd_epi32(l);
  }
  return _mm256_blendv_epi8(q, _mm256_setr_m128i(t[0], t[1]), exact);
}

// Truncated lumas of N colour pixels into OUT: int32_t, or the bytes of a
// 1-byte destination, which take the luma itself.  Returns how many pixels
// were done; the caller finishes the row.
template <class S, class Out>
inline int64_t truncated_lumas_avx2(const S *src, int64_t n,
                                                                    Out *out) {
  // An RGB group of four pixels is read with 16 bytes: 4 past its end.
  const int64_t tail = std::is_same_v<S, rgba_t> ? 0 : 2;
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(src);
  int64_t x = 0;
  if constexpr (sizeof(Out) == 1) {
    for (; x + 16 + tail <= n; x += 16) {
      const __m256i q0 = truncated_lumas8<S>(bytes + x * sizeof(S));
      const __m256i q1 = truncated_lumas8<S>(bytes + (x + 8) * sizeof(S));
      const __m256i words = _mm256_packus_epi32(q0, q1);  // lanes: q0 lo, q1 lo | q0 hi, q1 hi
      const __m256i packed = _mm256_packus_epi16(words, words);
      const __m256i ordered = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0));
      _mm_storeu_si128((__m128i *)(out + x), _mm256_castsi256_si128(ordered));
    }
  } else {
    for (; x + 8 + tail <= n; x += 8)
      _mm256_storeu_si256((__m256i *)(out + x), truncated_lumas8<S>(bytes + x * sizeof(S)));
  }
  return x;
}
#endif

#if RASTIX_SIMD_HAS_AVX512
// Sixteen truncated lumas with AVX-512, by the method of truncated_lumas8:
// each 128-bit lane takes four pixels.  An RGB group is read by a masked
// load of exactly its 48 bytes, whose dwords are spread over the lanes.
template <class S>
__attribute__((always_inline)) inline __m512i truncated_lumas16(const unsigned char *p) {
  constexpr bool rgba = std::is_same_v<S, rgba_t>;
  const __m512i to_rg = _mm512_broadcast_i32x4(
      rgba ? _mm_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1)
           : _mm_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1));
  const __m512i to_b = _mm512_broadcast_i32x4(
      rgba ? _mm_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1)
           : _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1));
  __m512i px;
  if constexpr (rgba) {
    px = _mm512_loadu_si512(p);
  } else {
    const __m512i packed = _mm512_maskz_loadu_epi32(__mmask16(0x0FFF), p);
    px = _mm512_permutexvar_epi32(
        _mm512_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 11), packed);
  }
  const __m512i rg = _mm512_shuffle_epi8(px, to_rg);
  const __m512i b = _mm512_shuffle_epi8(px, to_b);
  const __m512i sum = _mm512_add_epi32(_mm512_madd_epi16(rg, _mm512_set1_epi32(2126 | (7152 << 16))),
                                       _mm512_madd_epi16(b, _mm512_set1_epi32(722)));
  const __m512i ten_thousand = _mm512_set1_epi32(10000);
  const __m512i q = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(sum), _mm512_set1_ps(1e-4f)));
  const __m512i rem = _mm512_sub_epi32(sum, _mm512_mullo_epi32(q, ten_thousand));
  const __mmask16 exact =
      (_mm512_test_epi32_mask(sum, sum) & _mm512_cmpeq_epi32_mask(rem, _mm512_setzero_si512())) |
      _mm512_cmpeq_epi32_mask(rem, ten_thousand);
  if (exact == 0) return q;
  const __m512d wr = _mm512_set1_pd(0.2126), wg = _mm512_set1_pd(0.7152), wb = _mm512_set1_pd(0.0722);
  const __m512i r = _mm512_and_si512(rg, _mm512_set1_epi32(0xFFFF));
  const __m512i g = _mm512_srli_epi32(rg, 16);
  __m256i t[2];
  for (int half = 0; half < 2; ++half) {
    const __m256i r8 = half ? _mm512_extracti64x4_epi64(r, 1) : _mm512_castsi512_si256(r);
    const __m256i g8 = half ? _mm512_extracti64x4_epi64(g, 1) : _mm512_castsi512_si256(g);
    const __m256i b8 = half ? _mm512_extracti64x4_epi64(b, 1) : _mm512_castsi512_si256(b);
    const __m512d l = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_cvtepi32_pd(r8), wr),
                                                  _mm512_mul_pd(_mm512_cvtepi32_pd(g8), wg)),
                                    _mm512_mul_pd(_mm512_cvtepi32_pd(b8), wb));
    t[half] = _mm512_cvttpd_epi32(l);
  }
  return _mm512_mask_blend_epi32(exact, q, _mm512_inserti64x4(_mm512_castsi256_si512(t[0]), t[1], 1));
}

// Truncated lumas of N colour pixels into OUT (int32_t, or the bytes of a
// 1-byte destination), sixteen at a time; returns how many were done.
template <class S, class Out>
inline int64_t truncated_lumas_avx512(const S *src, int64_t n, Out *out) {
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(src);
  int64_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m512i q = truncated_lumas16<S>(bytes + x * sizeof(S));
    if constexpr (sizeof(Out) == 1) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm512_cvtepi32_epi8(q));
    } else {
      _mm512_storeu_si512(out + x, q);
    }
  }
  return x;
}
#endif

// The row loop of one pair.  The conversions are exact IEEE operations and
// nothing is contracted, so every target gives the same bits: the plain
// loops are vectorised by the compiler for the target, the lumas have
// their own AVX2 and AVX-512 loops.
template <class S, class D>
void copy_rows(int64_t width, int64_t height, const void *src_data, int64_t src_stride,
               void *dst_data, int64_t dst_stride) {
  constexpr bool Avx2 = RASTIX_SIMD_HAS_AVX2;
  const S *src = static_cast<const S *>(src_data);
  D *dst = static_cast<D *>(dst_data);
  for (int64_t y = 0; y < height; ++y, src += src_stride, dst += dst_stride) {
    if constexpr (std::is_same_v<S, D>) {
      std::memcpy(dst, src, size_t(width) * sizeof(S));
    } else if constexpr (is_colour_pixel<S> && std::is_integral_v<D> && Avx2) {
      // Lumas lie in [0, 255], so every integer destination takes the
      // truncated luma's low bits.
      if constexpr (sizeof(D) == 1) {
#if RASTIX_SIMD_HAS_AVX512
        int64_t x = truncated_lumas_avx512(src, width, dst);
        for (; x < width; ++x) dst[x] = D(int32_t(luma(src[x])));
        continue;
#elif RASTIX_SIMD_HAS_AVX2
        int64_t x = truncated_lumas_avx2(src, width, dst);
        for (; x < width; ++x) dst[x] = D(int32_t(luma(src[x])));
        continue;
#endif
      }
      int32_t lumas[luma_chunk];
      for (int64_t x0 = 0; x0 < width; x0 += luma_chunk) {
        const int64_t n = width - x0 < luma_chunk ? width - x0 : luma_chunk;
        int64_t x = 0;
#if RASTIX_SIMD_HAS_AVX512
        x = truncated_lumas_avx512(src + x0, n, lumas);
#elif RASTIX_SIMD_HAS_AVX2
        x = truncated_lumas_avx2(src + x0, n, lumas);
#endif
        for (; x < n; ++x) lumas[x] = int32_t(luma(src[x0 + x]));
        for (int64_t x = 0; x < n; ++x) dst[x0 + x] = D(lumas[x]);
      }
    } else if constexpr (is_colour_pixel<S> && !is_colour_pixel<D>) {
      double lumas[luma_chunk];
      for (int64_t x0 = 0; x0 < width; x0 += luma_chunk) {
        const int64_t n = width - x0 < luma_chunk ? width - x0 : luma_chunk;
        int64_t x = 0;
#if RASTIX_SIMD_HAS_AVX2
        x = lumas_avx2(src + x0, n, lumas);
#endif
        for (; x < n; ++x) lumas[x] = luma(src[x0 + x]);
        for (int64_t x = 0; x < n; ++x) dst[x0 + x] = convert_pixel<double, D>(lumas[x]);
      }
    } else {
      for (int64_t x = 0; x < width; ++x) dst[x] = convert_pixel<S, D>(src[x]);
    }
  }
}

}  // namespace

template <>
copy_fn kernel_for<simd::this_target>(int32_t src_type, int32_t dst_type) {
  static constexpr auto table = simd::table_by_type(pixel_types{}, [](auto s) {
    using S = typename decltype(s)::type;
    return simd::table_by_type(pixel_types{},
                               [](auto d) { return &copy_rows<S, typename decltype(d)::type>; });
  });
  return table[size_t(src_type - 1)][size_t(dst_type - 1)];
}

}  // namespace rastix::convert

#include "end_kernels.hpp"
