// copy_reference.hpp -- the plain pixel conversion, one pixel at a time
// through a generic value with a type test per pixel: the oracle that
// img_copy's dedicated loops are checked against, and the benchmark's
// reference contender.
#ifndef RASTIX_COPY_REFERENCE_HPP
#define RASTIX_COPY_REFERENCE_HPP

#include "pixel.hpp"

#include <cstring>

namespace rastix_reference {

using namespace rastix;

// What a source pixel gives: an integer (signed or not), a real, a
// complex pair or colour bytes.
struct value {
  enum { INTEGER, UNSIGNED, REAL, COMPLEX, COLOUR } kind;
  int64_t i;
  uint64_t u;
  double re, im;  // REAL uses re; COMPLEX both
  bool single;    // a real or complex of single precision
  uint8_t rgba[4];
  bool has_alpha;
};

inline value read_pixel(const unsigned char *p, int32_t type) {
  value v{};
  switch (type) {
    case IMG_INT8: v.kind = value::INTEGER; v.i = *(const int8_t *)p; break;
    case IMG_UINT8: v.kind = value::UNSIGNED; v.u = *(const uint8_t *)p; break;
    case IMG_INT16: v.kind = value::INTEGER; { int16_t x; std::memcpy(&x, p, 2); v.i = x; } break;
    case IMG_UINT16: v.kind = value::UNSIGNED; { uint16_t x; std::memcpy(&x, p, 2); v.u = x; } break;
    case IMG_INT32: v.kind = value::INTEGER; { int32_t x; std::memcpy(&x, p, 4); v.i = x; } break;
    case IMG_UINT32: v.kind = value::UNSIGNED; { uint32_t x; std::memcpy(&x, p, 4); v.u = x; } break;
    case IMG_INT64: v.kind = value::INTEGER; std::memcpy(&v.i, p, 8); break;
    case IMG_UINT64: v.kind = value::UNSIGNED; std::memcpy(&v.u, p, 8); break;
    case IMG_FLOAT: v.kind = value::REAL; v.single = true; { float x; std::memcpy(&x, p, 4); v.re = x; } break;
    case IMG_DOUBLE: v.kind = value::REAL; std::memcpy(&v.re, p, 8); break;
    case IMG_COMPLEX_FLOAT: {
      v.kind = value::COMPLEX; v.single = true;
      float x[2]; std::memcpy(x, p, 8); v.re = x[0]; v.im = x[1];
    } break;
    case IMG_COMPLEX_DOUBLE: v.kind = value::COMPLEX; std::memcpy(&v.re, p, 8); std::memcpy(&v.im, p + 8, 8); break;
    case IMG_RGB: v.kind = value::COLOUR; std::memcpy(v.rgba, p, 3); v.rgba[3] = 255; break;
    default: v.kind = value::COLOUR; std::memcpy(v.rgba, p, 4); v.has_alpha = true; break;
  }
  return v;
}

// The single real the value stands for when it crosses classes.
inline double real_of(const value &v) {
  switch (v.kind) {
    case value::INTEGER: return double(v.i);
    case value::UNSIGNED: return double(v.u);
    case value::COLOUR: return (v.rgba[0] * 0.2126 + v.rgba[1] * 0.7152) + v.rgba[2] * 0.0722;
    default: return v.re;
  }
}

// Integer bits of the value for an integer destination of any width.
inline uint64_t integer_bits(const value &v, int32_t dst) {
  if (v.kind == value::INTEGER) return uint64_t(v.i);
  if (v.kind == value::UNSIGNED) return v.u;
  const double r = real_of(v);
  const bool single = v.single && v.kind != value::COLOUR;
  switch (dst) {
    case IMG_UINT32: return uint64_t(int64_t(single ? double(float(r)) : r));
    case IMG_INT64: return uint64_t(int64_t(r));
    case IMG_UINT64:
      if (single) {
        const float f = float(r);
        return f >= 9223372036854775808.0f ? uint64_t(int64_t(f - 9223372036854775808.0f)) | (1ull << 63)
                                           : uint64_t(int64_t(f));
      }
      return r >= 9223372036854775808.0 ? uint64_t(int64_t(r - 9223372036854775808.0)) | (1ull << 63)
                                        : uint64_t(int64_t(r));
    default: return uint64_t(int64_t(int32_t(r)));
  }
}

inline double real_for(const value &v, bool single_dst) {
  if (v.kind == value::INTEGER) return single_dst ? double(float(v.i)) : double(v.i);
  if (v.kind == value::UNSIGNED) return single_dst ? double(float(v.u)) : double(v.u);
  const double r = real_of(v);
  return single_dst ? double(float(r)) : r;
}

inline void write_pixel(unsigned char *p, int32_t type, const value &v) {
  if (type <= IMG_UINT64) {
    const uint64_t bits = integer_bits(v, type);
    std::memcpy(p, &bits, pixel_size(type));  // little-endian: the low bytes
  } else if (type == IMG_FLOAT) {
    const float f = float(real_for(v, true));
    std::memcpy(p, &f, 4);
  } else if (type == IMG_DOUBLE) {
    const double d = real_for(v, false);
    std::memcpy(p, &d, 8);
  } else if (type == IMG_COMPLEX_FLOAT || type == IMG_COMPLEX_DOUBLE) {
    const bool single = type == IMG_COMPLEX_FLOAT;
    double re = real_for(v, single), im = 0.0;
    if (v.kind == value::COMPLEX) im = single ? double(float(v.im)) : v.im;
    if (single) {
      const float x[2] = {float(re), float(im)};
      std::memcpy(p, x, 8);
    } else {
      std::memcpy(p, &re, 8);
      std::memcpy(p + 8, &im, 8);
    }
  } else {
    uint8_t bytes[4];
    if (v.kind == value::COLOUR) {
      std::memcpy(bytes, v.rgba, 4);
    } else {
      const uint8_t g = uint8_t(integer_bits(v, IMG_UINT8));
      bytes[0] = bytes[1] = bytes[2] = g;
      bytes[3] = 255;
    }
    std::memcpy(p, bytes, type == IMG_RGB ? 3 : 4);
  }
}

// The plain copy: the same contract as img_copy, without its checks.
inline void copy(int64_t width, int64_t height, const void *src, int32_t src_type,
                 int64_t src_offset, int64_t src_stride, void *dst, int32_t dst_type,
                 int64_t dst_offset, int64_t dst_stride) {
  fp_trap_guard guard;
  const size_t ss = pixel_size(src_type), ds = pixel_size(dst_type);
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x)
      write_pixel(static_cast<unsigned char *>(dst) + (dst_offset + y * dst_stride + x) * ds, dst_type,
                  read_pixel(static_cast<const unsigned char *>(src) + (src_offset + y * src_stride + x) * ss,
                             src_type));
}

}  // namespace rastix_reference

#endif  // RASTIX_COPY_REFERENCE_HPP
