// fuzz_img_copy -- img_copy on fuzzed rectangles of every type pair.
//
// Both the baseline loops and the wider ones picked at run time are
// checked against a plain per-pixel statement of the conversion rules (one
// decoded value, one rule per destination class): every pixel whose value
// is specified must match bit for bit; pixels outside the rectangle, the
// margin before it and the gaps between rows keep their bytes; the source
// is not written; a refused call sets the documented errno and writes
// nothing.
#include "fuzz_support.hpp"
#include "testing.hpp"

#include <cerrno>

using namespace rastix;

namespace {

// A source pixel reduced to what the rules look at.
struct value {
  enum { integer, real, complex, colour } cls;
  uint64_t bits;   // integer: the value sign- or zero-extended to 64 bits
  bool is_signed;  // integer
  bool single;     // real or complex: single precision
  double re, im;   // real (re) or complex parts, exact
  uint8_t c[4];    // colour bytes
  bool alpha;      // colour: has an alpha byte
};

value decode(int32_t type, const unsigned char *p) {
  value v{};
  switch (type) {
    case IMG_INT8: { int8_t x; std::memcpy(&x, p, 1); v.cls = value::integer; v.bits = uint64_t(int64_t(x)); v.is_signed = true; break; }
    case IMG_UINT8: v.cls = value::integer; v.bits = p[0]; break;
    case IMG_INT16: { int16_t x; std::memcpy(&x, p, 2); v.cls = value::integer; v.bits = uint64_t(int64_t(x)); v.is_signed = true; break; }
    case IMG_UINT16: { uint16_t x; std::memcpy(&x, p, 2); v.cls = value::integer; v.bits = x; break; }
    case IMG_INT32: { int32_t x; std::memcpy(&x, p, 4); v.cls = value::integer; v.bits = uint64_t(int64_t(x)); v.is_signed = true; break; }
    case IMG_UINT32: { uint32_t x; std::memcpy(&x, p, 4); v.cls = value::integer; v.bits = x; break; }
    case IMG_INT64: std::memcpy(&v.bits, p, 8); v.cls = value::integer; v.is_signed = true; break;
    case IMG_UINT64: std::memcpy(&v.bits, p, 8); v.cls = value::integer; break;
    case IMG_FLOAT: { float x; std::memcpy(&x, p, 4); v.cls = value::real; v.single = true; v.re = x; break; }
    case IMG_DOUBLE: std::memcpy(&v.re, p, 8); v.cls = value::real; break;
    case IMG_COMPLEX_FLOAT: { float x[2]; std::memcpy(x, p, 8); v.cls = value::complex; v.single = true; v.re = x[0]; v.im = x[1]; break; }
    case IMG_COMPLEX_DOUBLE: { double x[2]; std::memcpy(x, p, 16); v.cls = value::complex; v.re = x[0]; v.im = x[1]; break; }
    case IMG_RGB: v.cls = value::colour; std::memcpy(v.c, p, 3); v.c[3] = 255; break;
    default: v.cls = value::colour; std::memcpy(v.c, p, 4); v.alpha = true; break;
  }
  return v;
}

// Truncation of R toward zero into a signed integer of BITS (32 or 64)
// bits; false when the result is not specified (NaN, out of range).
bool truncate(double r, int bits, int64_t *out) {
  const bool in_range = bits == 32 ? (r > -2147483649.0 && r < 2147483648.0)
                                   : (r >= -9223372036854775808.0 && r < 9223372036854775808.0);
  if (!in_range) return false;  // NaN too
  *out = int64_t(std::trunc(r));
  return true;
}

// The bits an integer destination DST receives from the real R;
// false when unspecified.
bool integer_from_real(double r, int32_t dst, uint64_t *out) {
  int64_t t;
  if (dst == IMG_UINT64) {
    const double two63 = 9223372036854775808.0;  // exact in both precisions
    if (r >= two63) {
      if (!truncate(r - two63, 64, &t)) return false;
      *out = uint64_t(t) | (uint64_t(1) << 63);
      return true;
    }
    if (!truncate(r, 64, &t)) return false;
    *out = uint64_t(t);
    return true;
  }
  const int bits = (dst == IMG_UINT32 || dst == IMG_INT64) ? 64 : 32;
  if (!truncate(r, bits, &t)) return false;
  *out = uint64_t(t);
  return true;
}

double luma(const value &v) { return (v.c[0] * 0.2126 + v.c[1] * 0.7152) + v.c[2] * 0.0722; }

// The single value of a non-colour, non-complex destination: integer bits
// or a real, from V.  Returns false when unspecified.
bool scalar_value(const value &v, int32_t dst, uint64_t *bits, double *real_out) {
  const bool real_dst = dst == IMG_FLOAT || dst == IMG_DOUBLE;
  if (v.cls == value::integer) {
    if (!real_dst) {
      *bits = v.bits;
    } else if (dst == IMG_FLOAT) {
      *real_out = v.is_signed ? double(float(int64_t(v.bits))) : double(float(v.bits));
    } else {
      *real_out = v.is_signed ? double(int64_t(v.bits)) : double(v.bits);
    }
    return true;
  }
  const double r = v.cls == value::colour ? luma(v) : v.re;
  if (real_dst) {
    *real_out = dst == IMG_FLOAT ? double(float(r)) : r;
    return true;
  }
  return integer_from_real(r, dst, bits);
}

void store(int32_t dst, uint64_t bits, double r, unsigned char *out) {
  switch (dst) {
    case IMG_FLOAT: { const float f = float(r); std::memcpy(out, &f, 4); return; }
    case IMG_DOUBLE: std::memcpy(out, &r, 8); return;
    default: std::memcpy(out, &bits, pixel_size(dst)); return;  // little-endian low bits
  }
}

// The reference result for one pixel; false when the rules leave it open.
bool reference(int32_t src_type, const unsigned char *sp, int32_t dst, unsigned char *out) {
  const value v = decode(src_type, sp);
  uint64_t bits = 0;
  double r = 0;
  if (dst == IMG_RGB || dst == IMG_RGBA) {
    uint8_t rgba[4];
    if (v.cls == value::colour) {
      std::memcpy(rgba, v.c, 4);
      if (!v.alpha) rgba[3] = 255;
    } else {
      if (!scalar_value(v, IMG_UINT8, &bits, &r)) return false;
      rgba[0] = rgba[1] = rgba[2] = uint8_t(bits);
      rgba[3] = 255;
    }
    std::memcpy(out, rgba, pixel_size(dst));
    return true;
  }
  if (dst == IMG_COMPLEX_FLOAT || dst == IMG_COMPLEX_DOUBLE) {
    const int32_t part = dst == IMG_COMPLEX_FLOAT ? IMG_FLOAT : IMG_DOUBLE;
    double re, im = 0.0;
    if (v.cls == value::complex) {
      re = v.re;
      im = v.im;
    } else {
      scalar_value(v, part, &bits, &re);
    }
    const size_t half = pixel_size(part);
    store(part, 0, re, out);
    store(part, 0, im, out + half);
    return true;
  }
  if (!scalar_value(v, dst, &bits, &r)) return false;
  store(dst, bits, r, out);
  return true;
}

// Whether the components of type R at GOT and WANT (SIZE bytes) match bit
// for bit, a NaN matching any NaN.
template <class R>
bool same_components(const unsigned char *got, const unsigned char *want, size_t size) {
  for (size_t c = 0; c < size; c += sizeof(R)) {
    R g, w;
    std::memcpy(&g, got + c, sizeof g);
    std::memcpy(&w, want + c, sizeof w);
    if (std::memcmp(&g, &w, sizeof g) != 0 && !(std::isnan(g) && std::isnan(w))) return false;
  }
  return true;
}

// Whether the pixel GOT of type DST matches WANT: bit for bit, except that
// a NaN matches any NaN (a conversion may quiet a signalling NaN).
bool same_pixel(int32_t dst, const unsigned char *got, const unsigned char *want) {
  const size_t size = pixel_size(dst);
  if (std::memcmp(got, want, size) == 0) return true;
  if (dst == IMG_FLOAT || dst == IMG_COMPLEX_FLOAT) return same_components<float>(got, want, size);
  if (dst == IMG_DOUBLE || dst == IMG_COMPLEX_DOUBLE) return same_components<double>(got, want, size);
  return false;
}

// A call that must be refused: arbitrary sizes, strides and codes, or a
// null buffer.  Only made when the checks are bound to refuse it.
void refused_call(FuzzedDataProvider &in) {
  const int64_t width = in.ConsumeIntegral<int64_t>();
  const int64_t height = in.ConsumeIntegral<int64_t>();
  const int64_t src_stride = in.ConsumeIntegral<int64_t>();
  const int64_t dst_stride = in.ConsumeIntegral<int64_t>();
  const int32_t src_type = in.ConsumeIntegral<int32_t>();
  const int32_t dst_type = in.ConsumeIntegral<int32_t>();
  const bool null_src = in.ConsumeBool(), null_dst = in.ConsumeBool();
  const bool invalid = height <= 0 || width <= 0 || dst_stride < width || src_stride < width ||
                       !valid_pixel_type(src_type) || !valid_pixel_type(dst_type);
  if (!null_src && !null_dst && !invalid) return;
  unsigned char src[16] = {}, dst[16];
  fuzz::fill_pattern(dst, sizeof dst, 7);
  unsigned char before[16];
  std::memcpy(before, dst, sizeof dst);
  errno = 0;
  const int rc = img_copy(width, height, null_src ? nullptr : src, src_type, 0, src_stride,
                          null_dst ? nullptr : dst, dst_type, 0, dst_stride);
  FUZZ_CHECK(rc == -1);
  FUZZ_CHECK(errno == ((null_src || null_dst) ? EFAULT : EINVAL));
  FUZZ_CHECK(std::memcmp(before, dst, sizeof dst) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
    refused_call(in);
    return 0;
  }
  fuzz::placed_rect s, d;
  s.width = d.width = in.ConsumeIntegralInRange<int64_t>(1, in.ConsumeBool() ? 3 : 40);
  s.height = d.height = in.ConsumeIntegralInRange<int64_t>(1, 6);
  s.type = in.ConsumeIntegralInRange<int32_t>(1, 14);
  d.type = in.ConsumeIntegralInRange<int32_t>(1, 14);
  s.offset = in.ConsumeIntegralInRange<int64_t>(0, 3);
  d.offset = in.ConsumeIntegralInRange<int64_t>(0, 3);
  s.stride = s.width + in.ConsumeIntegralInRange<int64_t>(0, 3);
  d.stride = d.width + in.ConsumeIntegralInRange<int64_t>(0, 3);

  // Both the baseline loops and, where the processor has them, the wider
  // ones chosen at run time.
  const test_hooks::scoped_target forced(test_hooks::baseline_if(in.ConsumeBool()));
  fuzz::exact_block src(s.bytes()), dst(d.bytes());
  fuzz::fill_pixels(in, s.type, src.data(), s.pixels());
  fuzz::fill_pattern(dst.data(), dst.size(), in.ConsumeIntegral<uint8_t>());
  const auto src_before = src.snapshot(), dst_before = dst.snapshot();

  errno = 0;
  const int rc = img_copy(s.width, s.height, src.data(), s.type, s.offset, s.stride, dst.data(),
                          d.type, d.offset, d.stride);
  FUZZ_CHECK(rc == 0);
  FUZZ_CHECK(src.same_as(src_before));

  const size_t ssize = pixel_size(s.type), dsize = pixel_size(d.type);
  for (size_t p = 0; p < d.pixels(); ++p) {
    const unsigned char *got = dst.data() + p * dsize;
    if (!d.addressed(p)) {
      FUZZ_CHECK(std::memcmp(got, dst_before.data() + p * dsize, dsize) == 0);
      continue;
    }
    const size_t rel = p - size_t(d.offset);
    const size_t x = rel % size_t(d.stride), y = rel / size_t(d.stride);
    const unsigned char *sp = src.data() + (size_t(s.offset) + y * size_t(s.stride) + x) * ssize;
    unsigned char want[16];
    if (reference(s.type, sp, d.type, want) && !same_pixel(d.type, got, want)) {
      std::fprintf(stderr, "type %d -> %d, pixel (%zu, %zu):", int(s.type), int(d.type), x, y);
      for (size_t b = 0; b < ssize; ++b) std::fprintf(stderr, " %02x", sp[b]);
      std::fprintf(stderr, " gives");
      for (size_t b = 0; b < dsize; ++b) std::fprintf(stderr, " %02x", got[b]);
      std::fprintf(stderr, ", want");
      for (size_t b = 0; b < dsize; ++b) std::fprintf(stderr, " %02x", want[b]);
      std::fprintf(stderr, "\n");
      FUZZ_CHECK(!"converted pixel differs from the reference");
    }
  }
  return 0;
}
