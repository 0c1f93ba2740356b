// fuzz_compare -- affine inversion and extraction, the L2 cost and the
// noise estimate on fuzzed rectangles, parameters and pixel values, called
// with the floating-point traps on.
//
// Each is checked bit for bit (a NaN matching any NaN) against the plain
// algorithms the core tests use as their oracle; refused calls must set
// the documented errno and write nothing; extraction writes only the
// addressed destination pixels.
#include "compare_reference.hpp"
#include "fuzz_support.hpp"

#include <cerrno>

using namespace rastix;

namespace {

// Compares bytes, so 0.0 and -0.0 count as different, while two NaNs match whatever their sign or
// payload.
bool same_double(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// Half of the draws are arbitrary finite doubles; a quarter are multiples of 0.5 from -4 to 4,
// which are exact in binary and make equal or cancelling coefficients likely.
double fuzzed_real(FuzzedDataProvider &in) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return fuzz::special_real(in.ConsumeIntegral<uint8_t>());
    case 1: return double(in.ConsumeIntegralInRange<int>(-8, 8)) * 0.5;
    default: return in.ConsumeFloatingPoint<double>();
  }
}

// The inverse of the stated algorithm, written out; false for ERANGE.
bool reference_inverse(const double *c, int64_t n, double *out) {
  fp_trap_guard guard;
  double a11, a12, a21, a22;
  if (n == 4) a11 = c[0], a12 = c[1], a21 = c[2], a22 = c[3];
  else a11 = c[1], a12 = c[2], a21 = c[4], a22 = c[5];
  // The largest magnitude; a NaN never wins a comparison.
  double f = std::fabs(a11);
  // Only a11 can bring a NaN into f: it then stays, since no comparison with it succeeds, and the
  // result is NaN rather than a refusal. A NaN elsewhere is skipped here, so with the other three
  // zero f is 0 and the matrix is refused.
  for (double a : {a12, a21, a22})
    if (std::fabs(a) > f) f = std::fabs(a);
  // Scaling by the largest magnitude keeps the products below from overflowing for large finite
  // coefficients. The order and rounding of these steps matter, because the results are compared
  // bit for bit.
  if (f != 1.0) {
    if (f <= 0) return false;
    const double r = 1.0 / f;
    a11 *= r, a12 *= r, a21 *= r, a22 *= r;
  }
  const double det = a11 * a22 - a12 * a21;
  const double p = std::fabs(a11 * a22), r = std::fabs(a12 * a21);
  // The determinant is judged relative to the larger of its two products, so the overall scale
  // does not matter. {1, 2, 2, 4} scales to {0.25, 0.5, 0.5, 1}: both products are 0.25, the
  // difference is 0, and it is refused. With a NaN the test is false and the inverse goes on.
  if ((p > r ? p : r) * 2.220446049250313e-13 >= std::fabs(det)) return false;
  // The matrix was divided by f, so its determinant is the true one over f squared, and one factor
  // f remains in the divisor. For diag(4, 2): f = 4, det = 0.5, q = 0.5, giving b11 = 0.25 and b22
  // = 0.5.
  const double q = 1.0 / (det * f);
  const double b11 = a22 * q, b12 = -(a12 * q), b21 = -(a21 * q), b22 = a11 * q;
  if (n == 4) {
    out[0] = b11, out[1] = b12, out[2] = b21, out[3] = b22;
  } else {
    // With six coefficients each row starts with its translation, and the inverse's translation is
    // minus the inverse matrix times (t0, t1). For a scale of 2 and t0 = 3, q is 0.5 and out[0] is
    // -1.5.
    const double t0 = c[0], t1 = c[3];
    out[0] = (a12 * q) * t1 - (a22 * q) * t0;
    out[3] = (a21 * q) * t0 - (a11 * q) * t1;
    out[1] = b11, out[2] = b12, out[4] = b21, out[5] = b22;
  }
  return true;
}

// Runs one inversion, in place or into a separate buffer, and lets reference_inverse decide
// whether success or ERANGE is due. Counts other than 4 and 6 must give EINVAL; the arrays hold 8
// values, so every count drawn fits.
void fuzz_inverse(FuzzedDataProvider &in) {
  const int64_t n = in.ConsumeBool() ? 6 : in.ConsumeIntegralInRange<int64_t>(3, 7);
  double c[8], out[8], want[8];
  for (double &v : c) v = fuzzed_real(in);
  if (in.ConsumeBool()) {  // near the identity or singular on purpose
    // In the six-value layout this is the identity with a random translation. The next line makes
    // the second row twice the first, {1, 0, 2, 0}, whose determinant is exactly 0.
    c[1] = 1, c[2] = 0, c[4] = 0, c[5] = 1;
    if (in.ConsumeBool()) c[4] = c[1] * 2, c[5] = c[2] * 2;
  }
  std::memcpy(out, c, sizeof c);
  const bool alias = in.ConsumeBool();
  // Without aliasing, want serves as the destination, not as the expected result, which is ref
  // further down. c is never written by the call, so the reference still sees the original input
  // after an inversion in place.
  double *dst = alias ? out : want;  // output may be the input itself
  if (!alias) std::memset(want, 0x77, sizeof want);
  const auto before = std::vector<double>(dst, dst + 8);
  errno = 0;
  const int rc = fuzz::with_traps([&] { return img_inverse_linear_transform(alias ? out : c, n, dst); });
  if (n != 4 && n != 6) {
    FUZZ_CHECK(rc == -1 && errno == EINVAL);
    FUZZ_CHECK(std::memcmp(before.data(), dst, sizeof want) == 0);
    return;
  }
  double ref[8];
  const bool ok = reference_inverse(c, n, ref);
  if (!ok) {
    FUZZ_CHECK(rc == -1 && errno == ERANGE);
    FUZZ_CHECK(std::memcmp(before.data(), dst, sizeof want) == 0);
    return;
  }
  FUZZ_CHECK(rc == 0);
  for (int64_t k = 0; k < n; ++k) FUZZ_CHECK(same_double(dst[k], ref[k]));
}

// Compares the extracted pixels with the reference for one pixel type. The reference takes the
// destination-to-source map directly, so unless direct is set the coefficients are first inverted
// with the library's own routine, to have the same bits.
template <class T>
void fuzz_extract_typed(FuzzedDataProvider &in, const fuzz::placed_rect &s, fuzz::exact_block &src,
                        const fuzz::placed_rect &d, fuzz::exact_block &dst, const double c[6],
                        int direct) {
  double use[6];
  std::memcpy(use, c, sizeof use);
  if (!direct && img_inverse_linear_transform(c, 6, use) != 0) return;  // checked by the caller
  // Starts from the destination as the call left it, so pixels the reference does not write
  // compare equal here. The caller checks the unaddressed ones against their earlier contents.
  std::vector<unsigned char> want(dst.snapshot());
  {
    fp_trap_guard guard;
    compare_reference::reference_extract<T>(
        reinterpret_cast<const T *>(src.data()) + s.offset, s.width, s.height, s.stride,
        reinterpret_cast<T *>(want.data()) + d.offset, d.width, d.height, d.stride, use);
  }
  for (size_t p = 0; p < d.pixels(); ++p) {
    T g, w;
    std::memcpy(&g, dst.data() + p * sizeof(T), sizeof g);
    std::memcpy(&w, want.data() + p * sizeof(T), sizeof w);
    if constexpr (std::is_floating_point_v<T>) {
      FUZZ_CHECK((std::isnan(g) && std::isnan(w)) || std::memcmp(&g, &w, sizeof g) == 0);
    } else if constexpr (sizeof(T) == 8) {
      // Beyond the range of the type the result is left open.
      if (w != std::numeric_limits<T>::max() && w != std::numeric_limits<T>::min())
        FUZZ_CHECK(g == w);
    } else {
      FUZZ_CHECK(g == w);
    }
  }
  (void)in;
}

void fuzz_extract(FuzzedDataProvider &in) {
  fuzz::placed_rect s, d;
  s.type = in.ConsumeIntegralInRange<int32_t>(1, 14);
  // About nine times in ten the types agree, so that most runs get past the type check; the rest
  // draw the second type independently.
  d.type = in.ConsumeIntegralInRange<int>(0, 9) == 0 ? in.ConsumeIntegralInRange<int32_t>(1, 14)
                                                     : s.type;
  s.width = in.ConsumeIntegralInRange<int64_t>(1, 9);
  s.height = in.ConsumeIntegralInRange<int64_t>(1, 6);
  d.width = in.ConsumeIntegralInRange<int64_t>(1, 9);
  d.height = in.ConsumeIntegralInRange<int64_t>(1, 6);
  s.offset = in.ConsumeIntegralInRange<int64_t>(0, 2);
  d.offset = in.ConsumeIntegralInRange<int64_t>(0, 2);
  s.stride = s.width + in.ConsumeIntegralInRange<int64_t>(0, 2);
  d.stride = d.width + in.ConsumeIntegralInRange<int64_t>(0, 2);
  // The identity map, each row being offset, x factor, y factor. Style 0 moves the values by
  // quarters, style 1 replaces them, style 2 adds up to 3 either way, and style 3 keeps the exact
  // identity.
  double c[6] = {0, 1, 0, 0, 0, 1};
  const int style = in.ConsumeIntegralInRange<int>(0, 3);
  for (double &v : c) {
    if (style == 0) v += double(in.ConsumeIntegralInRange<int>(-4, 4)) * 0.25;
    else if (style == 1) v = fuzzed_real(in);
    else if (style == 2) v += in.ConsumeFloatingPointInRange<double>(-3.0, 3.0);
  }
  const int direct = in.ConsumeBool();
  fuzz::exact_block src(s.bytes()), dst(d.bytes());
  fuzz::fill_pixels(in, s.type, src.data(), s.pixels());
  fuzz::fill_pattern(dst.data(), dst.size(), in.ConsumeIntegral<uint8_t>());
  const auto src_before = src.snapshot(), dst_before = dst.snapshot();
  double coefs[6];
  std::memcpy(coefs, c, sizeof c);
  errno = 0;
  const int rc = fuzz::with_traps([&] {
    return img_extract_rectangle(src.data(), s.type, s.offset, s.width, s.height, s.stride,
                                 dst.data(), d.type, d.offset, d.width, d.height, d.stride, coefs,
                                 direct);
  });
  // Saved at once, because the inversion below may set errno itself.
  const int error = errno;
  FUZZ_CHECK(std::memcmp(coefs, c, sizeof c) == 0);  // never modified
  FUZZ_CHECK(src.same_as(src_before));
  double inv[6];
  // Singularity matters only when the call has to invert; with direct set, a singular matrix is
  // accepted.
  const bool singular = !direct && img_inverse_linear_transform(c, 6, inv) != 0;
  if (d.type != s.type || singular || s.type > 10) {
    FUZZ_CHECK(rc == -1);
    // This fixes the precedence of the errors: differing types come before a singular matrix, and
    // that before an unsupported type. Two rectangles of type 12 with a singular matrix give
    // ERANGE, not EINVAL.
    FUZZ_CHECK(error == (d.type != s.type ? EINVAL : singular ? ERANGE : EINVAL));
    FUZZ_CHECK(dst.same_as(dst_before));
    return;
  }
  FUZZ_CHECK(rc == 0);
  for (size_t p = 0; p < d.pixels(); ++p)
    if (!d.addressed(p)) {
      // Pixels before the offset and in the gaps between rows must keep their bytes.
      const size_t z = pixel_size(d.type);
      FUZZ_CHECK(std::memcmp(dst.data() + p * z, dst_before.data() + p * z, z) == 0);
    }
  dispatch_scalar(s.type, [&](auto tag) {
    using T = typename decltype(tag)::type;
    fuzz_extract_typed<T>(in, s, src, d, dst, c, direct);
  });
}

// Compares the cost of two rectangles of one type, at a fuzzed displacement, with the reference,
// then tries the refusals.
void fuzz_cost(FuzzedDataProvider &in) {
  fuzz::placed_rect a, b;
  a.type = b.type = in.ConsumeIntegralInRange<int32_t>(1, 10);
  a.width = in.ConsumeIntegralInRange<int64_t>(1, 12);
  a.height = in.ConsumeIntegralInRange<int64_t>(1, 6);
  b.width = in.ConsumeIntegralInRange<int64_t>(1, 12);
  b.height = in.ConsumeIntegralInRange<int64_t>(1, 6);
  a.offset = in.ConsumeIntegralInRange<int64_t>(0, 2);
  b.offset = in.ConsumeIntegralInRange<int64_t>(0, 2);
  a.stride = a.width + in.ConsumeIntegralInRange<int64_t>(0, 2);
  b.stride = b.width + in.ConsumeIntegralInRange<int64_t>(0, 2);
  // The small range covers partial overlap and, since widths stop at 12, none at all; the other
  // draw spans all of int64_t, where careless sums of offset and width would overflow.
  const int64_t xoff = in.ConsumeBool() ? in.ConsumeIntegralInRange<int64_t>(-14, 14)
                                        : in.ConsumeIntegral<int64_t>();
  const int64_t yoff = in.ConsumeBool() ? in.ConsumeIntegralInRange<int64_t>(-8, 8)
                                        : in.ConsumeIntegral<int64_t>();
  const double bg = in.ConsumeBool() ? double(in.ConsumeIntegralInRange<int>(-3, 300)) : fuzzed_real(in);
  const double scale = in.ConsumeBool() ? 0.0 : fuzzed_real(in);
  fuzz::exact_block pa(a.bytes()), pb(b.bytes());
  fuzz::fill_pixels(in, a.type, pa.data(), a.pixels());
  fuzz::fill_pixels(in, b.type, pb.data(), b.pixels());
  errno = 0;
  const double got = fuzz::with_traps([&] {
    return img_cost_l2(a.type, pa.data(), a.offset, a.width, a.height, a.stride, pb.data(),
                       b.offset, b.width, b.height, b.stride, xoff, yoff, bg, scale);
  });
  const double want = dispatch_scalar(a.type, [&](auto tag) {
    using T = typename decltype(tag)::type;
    fp_trap_guard guard;
    return compare_reference::reference_cost<T>(
        reinterpret_cast<const T *>(pa.data()) + a.offset, a.width, a.height, a.stride,
        reinterpret_cast<const T *>(pb.data()) + b.offset, b.width, b.height, b.stride, xoff, yoff,
        bg, scale);
  });
  FUZZ_CHECK(same_double(got, want));
  // Refusals: null data first, then sizes, strides and the type.
  errno = 0;
  // The width of 0 is invalid too, so getting EFAULT shows that the null test comes first.
  FUZZ_CHECK(img_cost_l2(a.type, pa.data(), 0, 0, 1, 1, nullptr, 0, 1, 1, 1, 0, 0, 0, 0) == -1.0 &&
             errno == EFAULT);
  errno = 0;
  // A stride of 1 is less than the width of 2.
  FUZZ_CHECK(img_cost_l2(a.type, pa.data(), 0, 2, 1, 1, pb.data(), 0, 1, 1, 1, 0, 0, 0, 0) == -1.0 &&
             errno == EINVAL);
  const int32_t bad = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(11, 14)
                                       : in.ConsumeIntegral<int32_t>();
  // The unrestricted draw can hit a valid type, for which no refusal is due.
  if (bad < 1 || bad > 10) {
    errno = 0;
    FUZZ_CHECK(img_cost_l2(bad, pa.data(), 0, 1, 1, 1, pb.data(), 0, 1, 1, 1, 0, 0, 0, 0) == -1.0 &&
               errno == EINVAL);
  }
}

void fuzz_noise(FuzzedDataProvider &in) {
  fuzz::placed_rect r;
  // Six of the sixteen values, 0 and 11 to 15, are no valid type and lead to the refusal checks
  // instead of an estimate.
  r.type = in.ConsumeIntegralInRange<int32_t>(0, 15);
  r.width = in.ConsumeIntegralInRange<int64_t>(1, 40);
  r.height = in.ConsumeIntegralInRange<int64_t>(1, 6);
  r.offset = in.ConsumeIntegralInRange<int64_t>(0, 2);
  r.stride = r.width + in.ConsumeIntegralInRange<int64_t>(0, 2);
  if (r.type < 1 || r.type > 10) {
    const double one = 1.0;
    errno = 0;
    // Everything but the type is valid for this single pixel, so the error can only come from the
    // type.
    FUZZ_CHECK(img_estimate_noise(r.type, &one, 0, 1, 1, 1) == -1.0 && errno == EINVAL);
    errno = 0;
    FUZZ_CHECK(img_estimate_noise(IMG_DOUBLE, nullptr, 0, 1, 1, 1) == -1.0 && errno == EFAULT);
    errno = 0;
    FUZZ_CHECK(img_estimate_noise(IMG_DOUBLE, &one, 0, 1, 1, 0) == -1.0 && errno == EINVAL);
    return;
  }
  fuzz::exact_block p(r.bytes());
  fuzz::fill_pixels(in, r.type, p.data(), r.pixels());
  const double got = fuzz::with_traps(
      [&] { return img_estimate_noise(r.type, p.data(), r.offset, r.width, r.height, r.stride); });
  const double want = dispatch_scalar(r.type, [&](auto tag) {
    using T = typename decltype(tag)::type;
    fp_trap_guard guard;
    return compare_reference::reference_noise<T>(reinterpret_cast<const T *>(p.data()) + r.offset,
                                                 r.width, r.height, r.stride);
  });
  FUZZ_CHECK(same_double(got, want));
}

}  // namespace

// Each input exercises one of the four groups. All draws come from the same provider in sequence,
// so adding or reordering one changes what saved inputs mean.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: fuzz_inverse(in); break;
    case 1: fuzz_extract(in); break;
    case 2: fuzz_cost(in); break;
    default: fuzz_noise(in); break;
  }
  return 0;
}
