// Affine extraction, L2 cost and noise estimation: the checks and their
// order, the worked examples, and every shipped path against the plain
// algorithm (kept here as the oracle), bit for bit, on random and extreme
// data.
#include "compare_reference.hpp"
#include "pixel.hpp"
#include "pixel_test_types.hpp"
#include "testing.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace rastix;

namespace {

using namespace compare_reference;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The same bits, any NaN being equal to any other (the sign and payload of
// a NaN depend on the order in which the compiler lays out operands).
template <class T>
bool same_bits(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(a) && std::isnan(b)) return true;
  }
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// ------------------------------------------------------------ data
// Random pixels of type T: ordinary values, and with EXTREME a good share of
// the type's limits (and, for reals, NaN, infinities and signed zeros).
template <class T>
std::vector<T> random_pixels(std::mt19937_64 &rng, size_t n, bool extreme) {
  std::vector<T> v(n);
  std::uniform_int_distribution<int> pick(0, 7);
  for (auto &p : v) {
    if constexpr (std::is_floating_point_v<T>) {
      p = T(std::uniform_real_distribution<double>(-1000, 1000)(rng));
      if (extreme) {
        const T special[] = {T(kNaN),
                             T(kInf),
                             T(-kInf),
                             T(-0.0),
                             T(0.0),
                             std::numeric_limits<T>::max(),
                             std::numeric_limits<T>::denorm_min()};
        const int k = pick(rng);
        if (k < 7 && std::uniform_int_distribution<int>(0, 3)(rng) == 0) p = special[k];
      }
    } else {
      p = T(rng());
      if (!extreme)
        p = T(p % 200);
      else if (pick(rng) < 3)
        p = pick(rng) & 1 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    }
  }
  return v;
}

template <class T>
class Typed : public ::testing::Test {};

// Runs BODY twice: with the widest kernels the processor runs, and
// with the baseline ones.
template <class F>
void on_both_paths(F &&body) {
  for (bool off : {false, true}) {
    SCOPED_TRACE(off ? "baseline paths" : "widest paths available");
    test_hooks::scoped_target forced(test_hooks::baseline_if(off));
    body();
  }
}

TYPED_TEST_SUITE(Typed, scalar_test_types);

}  // namespace

// ================================================================ inversion

TEST(InverseTransform, WorkedExamples) {
  double out[6];
  const double identity[6] = {0, 1, 0, 0, 0, 1};
  ASSERT_EQ(img_inverse_linear_transform(identity, 6, out), 0);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(out[k], identity[k]);
  const double affine[6] = {10, 2, 0, 20, 0, 4};
  ASSERT_EQ(img_inverse_linear_transform(affine, 6, out), 0);
  EXPECT_EQ(out[1], 0.5);
  EXPECT_EQ(out[5], 0.25);
  EXPECT_EQ(out[0], -5);
  EXPECT_EQ(out[3], -5);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[4], 0);
  const double tiny[6] = {0, 1e-300, 0, 0, 0, 1e-300};  // the scale is normalised away
  ASSERT_EQ(img_inverse_linear_transform(tiny, 6, out), 0);
  EXPECT_DOUBLE_EQ(out[1], 1e300);
  double linear[4] = {2, 1, 1, 1};  // in place
  ASSERT_EQ(img_inverse_linear_transform(linear, 4, linear), 0);
  EXPECT_EQ(linear[0], 1);
  EXPECT_EQ(linear[1], -1);
  EXPECT_EQ(linear[2], -1);
  EXPECT_EQ(linear[3], 2);
}

TEST(InverseTransform, RefusesSingularAndBadCounts) {
  struct {
    double c[6];
    int64_t n;
    int err;
  } bad[] = {{{0, 1, 2, 0, 2, 4}, 6, ERANGE}, {{0, 0, 0, 0, 0, 0}, 6, ERANGE},
             {{5, 0, 0, 7, 0, 0}, 6, ERANGE},  // translations alone
             {{1, 2, 2, 4, 0, 0}, 4, ERANGE}, {{0, 1, 0, 0, 0, 1}, 5, EINVAL},
             {{0, 1, 0, 0, 0, 1}, 0, EINVAL}};
  for (const auto &c : bad) {
    double out[6] = {7, 7, 7, 7, 7, 7};
    errno = 0;
    EXPECT_EQ(img_inverse_linear_transform(c.c, c.n, out), -1);
    EXPECT_EQ(errno, c.err);
    for (double o : out) EXPECT_EQ(o, 7);  // untouched on failure
  }
  // Small in absolute terms but not relative to the products: accepted.
  const double small_det[4] = {1, 1, 1, 1 + 1e-11};
  double out[4];
  EXPECT_EQ(img_inverse_linear_transform(small_det, 4, out), 0);
  // Not numbers: accepted, the inverse is not a number.
  const double nan[6] = {0, kNaN, 0, 0, 0, 1};
  double out6[6];
  EXPECT_EQ(img_inverse_linear_transform(nan, 6, out6), 0);
}

// ================================================================ extraction

TEST(ExtractRectangle, ChecksInOrder) {
  uint8_t src[4] = {1, 2, 3, 4}, dst[4] = {9, 9, 9, 9};
  const double c[6] = {0, 1, 0, 0, 0, 1};
  auto call = [&](const void *s, int st, int64_t sw, int64_t sh, int64_t ss, void *d, int dt,
                  int64_t dw, int64_t dh, int64_t ds, const double *cc, int direct) {
    errno = 0;
    return img_extract_rectangle(s, st, 0, sw, sh, ss, d, dt, 0, dw, dh, ds, cc, direct);
  };
  EXPECT_EQ(call(src, 2, 2, 2, 2, nullptr, 2, 2, 2, 2, c, 1), -1);
  EXPECT_EQ(errno, EFAULT);
  EXPECT_EQ(call(nullptr, 2, 0, 0, 0, dst, 2, 2, 2, 2, c, 1), -1);
  EXPECT_EQ(errno, EFAULT);
  EXPECT_EQ(call(src, 2, 2, 2, 2, dst, 2, 2, 2, 2, nullptr, 1), -1);
  EXPECT_EQ(errno, EFAULT);
  struct {
    int64_t sw, sh, ss, dw, dh, ds;
    int st, dt;
  } bad[] = {{2, 0, 2, 2, 2, 2, 2, 2}, {0, 2, 2, 2, 2, 2, 2, 2},   {2, 2, 2, 0, 2, 2, 2, 2},
             {2, 2, 1, 2, 2, 2, 2, 2}, {2, 2, 2, 2, 2, 1, 2, 2},   {2, 2, 2, 2, 0, 2, 2, 2},
             {2, 2, 2, 2, 2, 2, 2, 1}, {2, 2, 2, 2, 2, 2, 13, 13}, {2, 2, 2, 2, 2, 2, 11, 11},
             {2, 2, 2, 2, 2, 2, 0, 0}};
  for (const auto &b : bad) {
    EXPECT_EQ(call(src, b.st, b.sw, b.sh, b.ss, dst, b.dt, b.dw, b.dh, b.ds, c, 1), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  // A singular transform to invert is reported before the pixel type.
  const double singular[6] = {0, 1, 2, 0, 2, 4};
  EXPECT_EQ(call(src, IMG_RGB, 1, 1, 1, dst, IMG_RGB, 1, 1, 1, singular, 0), -1);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(call(src, IMG_RGB, 1, 1, 1, dst, IMG_RGB, 1, 1, 1, c, 0), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(call(src, 2, 2, 2, 2, dst, 2, 2, 2, 2, singular, 0), -1);
  EXPECT_EQ(errno, ERANGE);
  for (uint8_t d : dst) EXPECT_EQ(d, 9);
  // The coefficients are never modified, even when inverted.
  double mine[6] = {10, 2, 0, 20, 0, 4};
  EXPECT_EQ(call(src, 2, 2, 2, 2, dst, 2, 2, 2, 2, mine, 0), 0);
  EXPECT_EQ(mine[0], 10);
  EXPECT_EQ(mine[1], 2);
}

TYPED_TEST(Typed, ExtractIdentityCopies) {
  using T = TypeParam;
  std::mt19937_64 rng(11);
  const int64_t w = 37, h = 5;
  // Extreme integers; ordinary reals (a zero weight times an infinite
  // neighbour is not a number, and -0 plus +0 is +0).
  auto src = random_pixels<T>(rng, w * h, std::is_integral_v<T>);
  std::vector<T> dst(w * h);
  const double c[6] = {0, 1, 0, 0, 0, 1};
  ASSERT_EQ(img_extract_rectangle(src.data(), pixel_code<T>::value, 0, w, h, w, dst.data(),
                                  pixel_code<T>::value, 0, w, h, w, c, 1),
            0);
  for (int64_t k = 0; k < w * h; ++k) {
    if constexpr (sizeof(T) == 8 && std::is_integral_v<T>) {
      // Values from 2^52 on pass through the nearest double and the
      // rounding of v + 0.5.
      const double v = std::floor(double(src[k]) + 0.5);
      const T want =
          v >= 0x1p63 * (std::is_signed_v<T> ? 1 : 2) ? std::numeric_limits<T>::max() : T(v);
      EXPECT_EQ(dst[k], want) << k;
      if (double(src[k]) < 0x1p52 && double(src[k]) > -0x1p52) {
        EXPECT_EQ(dst[k], src[k]) << k;
      }
    } else if constexpr (std::is_floating_point_v<T>) {
      EXPECT_EQ(std::memcmp(&dst[k], &src[k], sizeof(T)), 0) << k;
    } else {
      EXPECT_EQ(dst[k], src[k]) << k;
    }
  }
}

TEST(ExtractRectangle, HalfPixelShiftAveragesRoundingHalfUp) {
  const uint8_t src[5] = {0, 1, 4, 9, 200};
  uint8_t dst[5];
  const double c[6] = {0.5, 1, 0, 0, 0, 1};
  ASSERT_EQ(img_extract_rectangle(src, IMG_UINT8, 0, 5, 1, 5, dst, IMG_UINT8, 0, 5, 1, 5, c, 1), 0);
  const uint8_t want[5] = {1, 3, 7, 105, 200};  // (0+1)/2 = 0.5 -> 1, ..., last column repeated
  for (int k = 0; k < 5; ++k) EXPECT_EQ(dst[k], want[k]);
  const int8_t s8[2] = {-3, -2};  // -2.5 rounds up to -2
  int8_t d8[1];
  ASSERT_EQ(img_extract_rectangle(s8, IMG_INT8, 0, 2, 1, 2, d8, IMG_INT8, 0, 1, 1, 1, c, 1), 0);
  EXPECT_EQ(d8[0], -2);
}

TEST(ExtractRectangle, FarPositionsTakeBorderPixels) {
  const int16_t src[6] = {1, 2, 3, 4, 5, 6};  // 3 x 2
  int16_t dst[4];
  const double c[6] = {-1000, 0, 0, 1000, 0, 0};  // x = -1000, y = 1000 everywhere
  ASSERT_EQ(img_extract_rectangle(src, IMG_INT16, 0, 3, 2, 3, dst, IMG_INT16, 0, 2, 2, 2, c, 1), 0);
  for (int16_t d : dst) EXPECT_EQ(d, 4);
  const double offset_c[6] = {1, 1, 0, 0, 0, 1};  // offsets and strides honoured
  int16_t wide[10];
  for (auto &w : wide) w = -7;
  ASSERT_EQ(
      img_extract_rectangle(src, IMG_INT16, 1, 2, 2, 3, wide, IMG_INT16, 2, 2, 2, 4, offset_c, 1),
      0);
  const int16_t want[10] = {-7, -7, 3, 3, -7, -7, 6, 6, -7, -7};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(wide[k], want[k]);
}

// Fast paths against the plain algorithm: transforms of every kind
// (rotations, zooms, huge or non-number coefficients), sources down to one
// pixel, random and extreme pixel values.  The buffers have exactly the
// size of their rectangles, so a read outside the source is caught under
// AddressSanitizer.
TYPED_TEST(Typed, ExtractMatchesReference) {
  using T = TypeParam;
  on_both_paths([&] {
    std::mt19937_64 rng(1234 + pixel_code<T>::value);
    std::uniform_real_distribution<double> u(-1, 1);
    const struct {
      int64_t w, h;
    } sizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {3, 5}, {33, 17}, {64, 40}};
    for (const auto &sz : sizes) {
      for (int trial = 0; trial < 24; ++trial) {
        const int64_t stride = sz.w + (trial % 3);
        const int64_t count = (sz.h - 1) * stride + sz.w;
        auto src = random_pixels<T>(rng, size_t(count), trial % 2 == 1);
        const int64_t dw = 1 + int64_t(rng() % 45), dh = 1 + int64_t(rng() % 9);
        const double angle = u(rng) * 3.2, scale = 0.3 + 2 * (u(rng) + 1);
        double c[6] = {u(rng) * 20, scale * std::cos(angle), -scale * std::sin(angle),
                       u(rng) * 20, scale * std::sin(angle), scale * std::cos(angle)};
        switch (trial % 8) {
          case 2:
            c[0] = kNaN;
            break;
          case 3:
            c[1] = kInf;
            c[5] = -kInf;
            break;
          case 4:
            c[2] = 1e300;
            c[4] = -1e300;
            break;
          case 5:
            c[0] = 0.5;
            c[1] = 1;
            c[2] = 0;
            c[3] = -0.0;
            c[4] = 0;
            c[5] = 1;
            break;
          case 6:
            c[3] = kNaN;
            c[4] = kNaN;
            break;
          default:
            break;
        }
        std::vector<T> got(size_t(dw * dh)), want(size_t(dw * dh));
        ASSERT_EQ(img_extract_rectangle(src.data(), pixel_code<T>::value, 0, sz.w, sz.h, stride,
                                        got.data(), pixel_code<T>::value, 0, dw, dh, dw, c, 1),
                  0);
        reference_extract(src.data(), sz.w, sz.h, stride, want.data(), dw, dh, dw, c);
        for (size_t k = 0; k < got.size(); ++k)
          ASSERT_TRUE(same_bits(got[k], want[k]))
              << +got[k] << " vs " << +want[k] << ": size " << sz.w << "x" << sz.h << " trial "
              << trial << " pixel " << k;
      }
    }
  });
}

// ================================================================ L2 cost

TEST(CostL2, ChecksInOrder) {
  const uint8_t a[4] = {}, b[4] = {};
  errno = 0;
  EXPECT_EQ(img_cost_l2(IMG_UINT8, a, 0, 0, 2, 2, nullptr, 0, 2, 2, 2, 0, 0, 0, 0), -1.0);
  EXPECT_EQ(errno, EFAULT);  // a null pointer wins over a zero width
  errno = 0;
  EXPECT_EQ(img_cost_l2(IMG_UINT8, nullptr, 0, 2, 2, 2, b, 0, 2, 2, 2, 0, 0, 0, 0), -1.0);
  EXPECT_EQ(errno, EFAULT);
  struct {
    int type;
    int64_t wa, ha, sa, wb, hb, sb;
  } bad[] = {{2, 2, 0, 2, 2, 2, 2}, {2, 0, 2, 2, 2, 2, 2},  {2, 2, 2, 2, 0, 2, 2},
             {2, 2, 2, 1, 2, 2, 2}, {2, 2, 2, 2, 2, 2, 1},  {2, 2, 2, 2, 2, 0, 2},
             {0, 2, 2, 2, 2, 2, 2}, {11, 2, 2, 2, 2, 2, 2}, {13, 2, 2, 2, 2, 2, 2},
             {15, 2, 2, 2, 2, 2, 2}};
  for (const auto &c : bad) {
    errno = 0;
    EXPECT_EQ(img_cost_l2(c.type, a, 0, c.wa, c.ha, c.sa, b, 0, c.wb, c.hb, c.sb, 0, 0, 0, 0),
              -1.0);
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(img_cost_l2(IMG_UINT8, a, 0, 2, 2, 2, b, 0, 2, 2, 2, 0, 0, 0, 0), 0.0);
}

TEST(CostL2, WorkedExamples) {
  const double a[6] = {1, 2, 3, 4, 5, 6};  // 3 x 2
  // Equal sub-images at displacement 0 cost 0, whatever the background.
  EXPECT_EQ(img_cost_l2(IMG_DOUBLE, a, 0, 3, 2, 3, a, 0, 3, 2, 3, 0, 0, 99, 0), 0.0);
  // B (the pixel 5) inside A at (1, 1): A's other pixels against bg 1.
  const double b[1] = {5};
  EXPECT_EQ(img_cost_l2(IMG_DOUBLE, a, 0, 3, 2, 3, b, 0, 1, 1, 1, 1, 1, 1, 1), 0 + 1 + 4 + 9 + 25);
  EXPECT_EQ(img_cost_l2(IMG_DOUBLE, a, 0, 3, 2, 3, b, 0, 1, 1, 1, 1, 1, 1, 0), (1.0 / 6) * 39);
  // No overlap: everything against the background, N = 6 + 1.
  for (int64_t off : {int64_t(3), int64_t(100), int64_t(-1), INT64_MIN, INT64_MAX})
    EXPECT_EQ(img_cost_l2(IMG_DOUBLE, a, 0, 3, 2, 3, b, 0, 1, 1, 1, off, 0, 0, 0), (1.0 / 7) * 116);
  EXPECT_EQ(img_cost_l2(IMG_DOUBLE, a, 0, 3, 2, 3, b, 0, 1, 1, 1, 0, INT64_MIN, 0, 0),
            (1.0 / 7) * 116);
  const int8_t p[1] = {3}, q[1] = {-4};
  EXPECT_EQ(img_cost_l2(IMG_INT8, p, 0, 1, 1, 1, q, 0, 1, 1, 1, 1, 0, 0, 0), 0.5 * 25);
  EXPECT_EQ(img_cost_l2(IMG_INT8, p, 0, 1, 1, 1, q, 0, 1, 1, 1, 0, 0, 0, -0.0), 49.0);
  EXPECT_EQ(img_cost_l2(IMG_INT8, p, 0, 1, 1, 1, q, 0, 1, 1, 1, 0, 0, 0, 2), 98.0);
  EXPECT_TRUE(std::isnan(img_cost_l2(IMG_INT8, p, 0, 1, 1, 1, q, 0, 1, 1, 1, 0, 0, 0, kNaN)));
  // Unsigned values are taken as unsigned: 2^64 - 1 counts as 2^64.
  const uint64_t big[1] = {UINT64_MAX}, zero64[1] = {0};
  EXPECT_EQ(img_cost_l2(IMG_UINT64, big, 0, 1, 1, 1, zero64, 0, 1, 1, 1, 0, 0, 0, 1), 0x1p128);
  const uint32_t big32[1] = {4294967295u}, zero32[1] = {0};
  EXPECT_EQ(img_cost_l2(IMG_UINT32, big32, 0, 1, 1, 1, zero32, 0, 1, 1, 1, 0, 0, 0, 1),
            4294967295.0 * 4294967295.0);
  // Offsets and strides: the 2 x 2 corner of a 3 x 3 image at offset 4.
  const int16_t m[9] = {0, 0, 0, 0, 1, 2, 0, 3, 4}, n[4] = {1, 2, 3, 5};
  EXPECT_EQ(img_cost_l2(IMG_INT16, m, 4, 2, 2, 3, n, 0, 2, 2, 2, 0, 0, 0, 1), 1.0);
}

// Every type, random placements (inside, across every edge, disjoint),
// backgrounds integer and not (and not numbers), random and extreme values.
TYPED_TEST(Typed, CostMatchesReference) {
  using T = TypeParam;
  on_both_paths([&] {
    std::mt19937_64 rng(99 + pixel_code<T>::value);
    const double backgrounds[] = {0, 17, -3, 0.25, 1e17, kNaN, -kInf};
    for (int trial = 0; trial < 400; ++trial) {
      const int64_t wa = 1 + int64_t(rng() % 70), ha = 1 + int64_t(rng() % 6);
      const int64_t wb = 1 + int64_t(rng() % 70), hb = 1 + int64_t(rng() % 6);
      const int64_t sa = wa + int64_t(rng() % 3), sb = wb + int64_t(rng() % 3);
      const bool extreme = trial % 3 == 0;
      auto a = random_pixels<T>(rng, size_t((ha - 1) * sa + wa), extreme);
      auto b = random_pixels<T>(rng, size_t((hb - 1) * sb + wb), extreme);
      const int64_t xoff = int64_t(rng() % 150) - 75, yoff = int64_t(rng() % 14) - 7;
      const double bg = backgrounds[trial % 7];
      const double scale = trial % 5 == 0 ? 0.0 : 1.5;
      const double got = img_cost_l2(pixel_code<T>::value, a.data(), 0, wa, ha, sa, b.data(), 0, wb,
                                     hb, sb, xoff, yoff, bg, scale);
      const double want =
          reference_cost(a.data(), wa, ha, sa, b.data(), wb, hb, sb, xoff, yoff, bg, scale);
      ASSERT_TRUE(same_bits(got, want)) << "trial " << trial << ": " << got << " vs " << want;
    }
  });
}

// Terms chosen so that the exact total ends just below and just above 2^53:
// above it the sequential sum loses the units that the exact sum keeps, so
// only the fallback gives the right bits.
TEST(CostL2, ExactTotalsAroundTwoToThe53) {
  on_both_paths([&] {
    // 32-bit differences: one large square, smaller squares up to 2^53 - 1,
    // then unit terms.
    std::vector<int32_t> diffs;
    int64_t rest = (int64_t(1) << 53) - 1;
    while (rest > 0) {
      int64_t d = int64_t(std::sqrt(double(rest)));
      while (d * d > rest) --d;
      while ((d + 1) * (d + 1) <= rest) ++d;
      diffs.push_back(int32_t(d));
      rest -= d * d;
    }
    for (int extra = 0; extra <= 3; ++extra) {
      std::vector<int32_t> b = diffs;
      for (int k = 0; k < extra; ++k) b.push_back(1);
      std::vector<int32_t> a(b.size(), 0);
      const int64_t n = int64_t(b.size());
      const double got =
          img_cost_l2(IMG_INT32, a.data(), 0, n, 1, n, b.data(), 0, n, 1, n, 0, 0, 0, 1);
      const double want = reference_cost(a.data(), n, 1, n, b.data(), n, 1, n, 0, 0, 0.0, 1.0);
      EXPECT_TRUE(same_bits(got, want)) << extra << ": " << got << " vs " << want;
      // The same terms as background terms (B displaced away).
      const double got_bg =
          img_cost_l2(IMG_INT32, a.data(), 0, n, 1, n, b.data(), 0, n, 1, n, n, 0, 0, 1);
      const double want_bg = reference_cost(a.data(), n, 1, n, b.data(), n, 1, n, n, 0, 0.0, 1.0);
      EXPECT_TRUE(same_bits(got_bg, want_bg)) << extra;
    }
    // 16-bit vector kernel: 65535^2 per pixel, 2^21 pixels stay below 2^53,
    // a few more rows pass it.
    for (int64_t h : {1024, 1025, 1040}) {
      const int64_t w = 2048;
      std::vector<uint16_t> a(size_t(w * h), 0), b(size_t(w * h), 65535);
      const double got =
          img_cost_l2(IMG_UINT16, a.data(), 0, w, h, w, b.data(), 0, w, h, w, 0, 0, 0, 1);
      const double want = reference_cost(a.data(), w, h, w, b.data(), w, h, w, 0, 0, 0.0, 1.0);
      EXPECT_TRUE(same_bits(got, want)) << h;
      std::vector<int16_t> c(size_t(w * h), -32768), d(size_t(w * h), 32767);
      const double got16 =
          img_cost_l2(IMG_INT16, c.data(), 0, w, h, w, d.data(), 0, w, h, w, 0, 0, 0, 1);
      EXPECT_TRUE(same_bits(got16, want)) << h;
    }
  });
}

// ================================================================ noise

TEST(EstimateNoise, ChecksInOrder) {
  const uint8_t p[4] = {};
  errno = 0;
  EXPECT_EQ(img_estimate_noise(IMG_UINT8, nullptr, 0, 0, 2, 2), -1.0);
  EXPECT_EQ(errno, EFAULT);
  struct {
    int type;
    int64_t w, h, s;
  } bad[] = {{2, 2, 0, 2}, {2, 0, 2, 2}, {2, 2, 2, 1}, {0, 2, 2, 2}, {12, 2, 2, 2}, {14, 2, 2, 2}};
  for (const auto &c : bad) {
    errno = 0;
    EXPECT_EQ(img_estimate_noise(c.type, p, 0, c.w, c.h, c.s), -1.0);
    EXPECT_EQ(errno, EINVAL);
  }
}

TEST(EstimateNoise, WorkedExamples) {
  const double corner[4] = {0, 0, 0, 1};
  EXPECT_EQ(img_estimate_noise(IMG_DOUBLE, corner, 0, 2, 2, 2), 0.25);
  uint8_t board[16];
  for (int k = 0; k < 16; ++k) board[k] = uint8_t(((k % 4) + (k / 4)) % 2);
  EXPECT_EQ(img_estimate_noise(IMG_UINT8, board, 0, 4, 4, 4), 0.75);
  int32_t plane[30];
  for (int k = 0; k < 30; ++k) plane[k] = 7 + 3 * (k % 6) - 5 * (k / 6);
  EXPECT_EQ(img_estimate_noise(IMG_INT32, plane, 0, 6, 5, 6), 0.0);
  EXPECT_EQ(img_estimate_noise(IMG_UINT8, board, 0, 1, 4, 4), 0.0);
  EXPECT_EQ(img_estimate_noise(IMG_UINT8, board, 0, 4, 1, 4), 0.0);
  EXPECT_EQ(img_estimate_noise(IMG_UINT8, board, 5, 2, 2, 4), 0.5);  // offset and stride
}

TYPED_TEST(Typed, NoiseMatchesReference) {
  using T = TypeParam;
  on_both_paths([&] {
    std::mt19937_64 rng(7 + pixel_code<T>::value);
    for (int trial = 0; trial < 300; ++trial) {
      const int64_t w = 1 + int64_t(rng() % 80), h = 1 + int64_t(rng() % 7);
      const int64_t s = w + int64_t(rng() % 3);
      auto p = random_pixels<T>(rng, size_t((h - 1) * s + w), trial % 3 == 0);
      const double got = img_estimate_noise(pixel_code<T>::value, p.data(), 0, w, h, s);
      const double want = reference_noise(p.data(), w, h, s);
      ASSERT_TRUE(same_bits(got, want)) << "trial " << trial << ": " << got << " vs " << want;
    }
  });
}

// A 0 / 65535 checkerboard gives |h| = 131070 in every block: about 2^19
// blocks bring the exact total to 2^53.
TEST(EstimateNoise, ExactTotalsAroundTwoToThe53) {
  on_both_paths([&] {
    const int64_t w = 1025;
    const unsigned __int128 term = (unsigned __int128)131070 * 131070;
    bool below = false, above = false;
    for (int64_t h : {500, 513, 514, 530}) {
      std::vector<uint16_t> u(size_t(w * h));
      std::vector<int16_t> s(size_t(w * h));
      for (int64_t k = 0; k < w * h; ++k) {
        const bool on = ((k % w) + (k / w)) % 2;
        u[size_t(k)] = on ? 65535 : 0;
        s[size_t(k)] = on ? 32767 : -32768;
      }
      const unsigned __int128 total = term * uint64_t((w - 1) * (h - 1));
      (total < ((unsigned __int128)1 << 53) ? below : above) = true;
      const double want = reference_noise(u.data(), w, h, w);
      EXPECT_TRUE(same_bits(img_estimate_noise(IMG_UINT16, u.data(), 0, w, h, w), want)) << h;
      EXPECT_TRUE(same_bits(img_estimate_noise(IMG_INT16, s.data(), 0, w, h, w), want)) << h;
    }
    EXPECT_TRUE(below && above);
  });
}
