// Threshold against the local mean: every pixel type against the plain
// per-window computation, sub-rectangles and strides, NaN windows, the
// checks and their errno values; the two-level mask of the line finder
// against its own plain computation.
#include "pixel.hpp"
#include "pixel_test_types.hpp"
#include "rastix.h"
#include "threshold.hpp"
#include "traps.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

using namespace rastix;

namespace {

// The plain computation: each window summed on its own, exactly (long
// double holds every sum of the values used here), then the comparison.
template <class T>
std::vector<uint8_t> plain_threshold(const std::vector<T> &img, int64_t offset, int64_t width,
                                     int64_t height, int64_t stride, int64_t r, double contrast,
                                     bool dark) {
  std::vector<uint8_t> out(size_t(width * height), 0);
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x) {
      long double sum = 0;
      int64_t n = 0;
      bool bad = false;
      const int64_t rr = std::min(r, width + height);
      for (int64_t j = std::max<int64_t>(0, y - rr); j <= std::min(height - 1, y + rr); ++j)
        for (int64_t i = std::max<int64_t>(0, x - rr); i <= std::min(width - 1, x + rr); ++i) {
          const T v = img[size_t(offset + j * stride + i)];
          if constexpr (std::is_floating_point_v<T>) bad = bad || !std::isfinite(v);
          sum += (long double)v;
          ++n;
        }
      if (bad) continue;
      const double mean = double(sum) / double(n);
      const double v = double(img[size_t(offset + y * stride + x)]);
      out[size_t(y * width + x)] = dark ? v < mean - contrast : v > mean + contrast;
    }
  return out;
}

template <class T>
std::vector<uint8_t> run(const std::vector<T> &img, int64_t offset, int64_t width,
                         int64_t height, int64_t stride, int64_t r, double contrast, bool dark) {
  std::vector<uint8_t> mask(size_t(width * height), 7);
  std::vector<int64_t> work(size_t(2 * width), -1);
  EXPECT_EQ(img_local_threshold(pixel_code<T>::value, img.data(), offset, width, height, stride,
                                r, contrast, dark, mask.data(), width, work.data()),
            0);
  return mask;
}

template <class T> class ThresholdTyped : public ::testing::Test {};
TYPED_TEST_SUITE(ThresholdTyped, scalar_test_types);

// N random levels from 0 to 120, whose sums every path holds exactly.
template <class T>
std::vector<T> random_levels(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> level(0, 120);
  std::vector<T> img(n);
  for (T &v : img) v = T(level(rng));
  return img;
}

TYPED_TEST(ThresholdTyped, MatchesThePlainWindowsOnSubRectangles) {
  using T = TypeParam;
  const int64_t stride = 23, rows = 17;
  const std::vector<T> img = random_levels<T>(size_t(stride * rows), 13);
  const struct { int64_t offset, width, height, r; double contrast; bool dark; } cases[] = {
      {0, 23, 17, 0, 0.0, true},   {0, 23, 17, 1, 10.0, true}, {24, 20, 15, 3, 7.5, false},
      {5, 1, 17, 2, 1.0, true},    {46, 23, 1, 4, -3.0, false}, {0, 23, 17, 40, 12.0, true},
      {70, 9, 6, 2, 0.0, false},   {0, 23, 17, std::numeric_limits<int64_t>::max(), 2.0, true}};
  for (const auto &c : cases) {
    EXPECT_EQ(run(img, c.offset, c.width, c.height, stride, c.r, c.contrast, c.dark),
              plain_threshold(img, c.offset, c.width, c.height, stride, c.r, c.contrast, c.dark))
        << "offset " << c.offset << " " << c.width << " x " << c.height << " r " << c.r;
  }
}

TYPED_TEST(ThresholdTyped, ExtremeValuesOfTheNarrowIntegersAreExact) {
  using T = TypeParam;
  if constexpr (std::is_integral_v<T> && sizeof(T) <= 4) {
    std::mt19937 rng(5);
    std::bernoulli_distribution high(0.5);
    std::vector<T> img(size_t(31 * 9));
    for (T &v : img) v = high(rng) ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    for (int64_t r : {1, 5, 30})
      for (bool dark : {true, false})
        EXPECT_EQ(run(img, 0, 31, 9, 31, r, 1.0, dark),
                  plain_threshold(img, 0, 31, 9, 31, r, 1.0, dark));
  }
}

// Real images with values of very different sizes: spikes of 1e20, pairs
// of +-1e300, values spread over 2^-40 .. 2^40.  A window sum of the fast
// path depends only on the values inside the window, with an error of a
// few roundings of their magnitudes.  So wherever the window holds only
// small integers (sums exact in any order) the mask is the plain one, bit
// for bit, however near a huge pixel; elsewhere it is the plain one
// wherever the plain decision is clear by more than that error.
// Returns the number of pixels compared.
template <class T>
int64_t expect_robust_windows(const std::vector<T> &img, int64_t width, int64_t height, int64_t r,
                           double contrast, bool dark, const char *what) {
  const std::vector<uint8_t> got = run(img, 0, width, height, width, r, contrast, dark);
  const std::vector<uint8_t> plain = plain_threshold(img, 0, width, height, width, r, contrast, dark);
  int64_t compared = 0;
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x) {
      long double sum = 0, magnitude = 0;
      int64_t n = 0;
      bool small_integers = true;
      for (int64_t j = std::max<int64_t>(0, y - r); j <= std::min(height - 1, y + r); ++j)
        for (int64_t i = std::max<int64_t>(0, x - r); i <= std::min(width - 1, x + r); ++i) {
          const double v = double(img[size_t(j * width + i)]);
          small_integers = small_integers && v == std::floor(v) && std::fabs(v) <= 1000;
          sum += v;
          magnitude += std::fabs(v);
          ++n;
        }
      const double v = double(img[size_t(y * width + x)]);
      const double edge = double(sum / n) + (dark ? -contrast : contrast);
      const double error = 16.0 * double(2 * r + 1) * 0x1p-52 * double(magnitude / n);
      if (!small_integers && !(std::fabs(v - edge) > error)) continue;
      ++compared;
      EXPECT_EQ(got[size_t(y * width + x)], plain[size_t(y * width + x)])
          << what << ": pixel " << x << ", " << y << " of " << width << " x " << height
          << ", r " << r << (dark ? " dark" : " light");
    }
  return compared;
}

template <class T> class ThresholdReal : public ::testing::Test {};
using real_types = ::testing::Types<float, double>;
TYPED_TEST_SUITE(ThresholdReal, real_types);

TYPED_TEST(ThresholdReal, HugeValuesChangeOnlyTheWindowsTheyAreIn) {
  using T = TypeParam;
  const T huge = std::is_same_v<T, float> ? T(1e30) : T(1e300);
  const struct { int64_t width, height, r; } shapes[] = {
      {40, 200, 3}, {1, 90, 2}, {90, 1, 4}, {17, 23, 0}, {13, 11, 30}, {31, 47, 7}, {8, 9, 5}};
  int64_t pixels = 0, compared[3] = {0, 0, 0};
  for (const auto &shape : shapes) {
    const int64_t w = shape.width, h = shape.height;
    pixels += 2 * w * h;
    std::mt19937 rng(uint32_t(w * 1000 + h));
    std::uniform_int_distribution<int> level(0, 120);
    std::uniform_int_distribution<int64_t> at(0, w * h - 1);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-40, 40);
    std::vector<T> spikes(size_t(w * h)), pairs(size_t(w * h)), spread(size_t(w * h));
    for (size_t k = 0; k < spikes.size(); ++k) spikes[k] = pairs[k] = T(level(rng));
    for (int k = 0; k < 3; ++k) spikes[size_t(at(rng))] = T(1e20);
    for (int k = 0; k < 3; ++k) {
      pairs[size_t(at(rng))] = huge;
      pairs[size_t(at(rng))] = -huge;
    }
    for (T &v : spread) v = T(std::ldexp(mantissa(rng), exponent(rng)) * (level(rng) < 60 ? -1 : 1));
    for (bool dark : {true, false}) {
      compared[0] += expect_robust_windows(spikes, w, h, shape.r, 5.0, dark, "1e20 spikes");
      compared[1] += expect_robust_windows(pairs, w, h, shape.r, 5.0, dark, "huge pairs");
      compared[2] += expect_robust_windows(spread, w, h, shape.r, 0.0, dark, "spread magnitudes");
    }
  }
  // Most decisions are clear: the comparisons are not vacuous.
  for (int64_t n : compared) EXPECT_GT(n, pixels / 2);
}

// 64-bit pixels near their extremes, whose window sums need more than 64
// bits, and small ones, whose sums fit: both exact (an exact 128-bit
// reference here, as long double cannot hold these sums).
template <class T>
std::vector<uint8_t> exact_threshold_64(const std::vector<T> &img, int64_t width, int64_t height,
                                        int64_t r, double contrast, bool dark) {
  std::vector<uint8_t> out(size_t(width * height), 0);
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x) {
      __int128 sum = 0;
      int64_t n = 0;
      for (int64_t j = std::max<int64_t>(0, y - r); j <= std::min(height - 1, y + r); ++j)
        for (int64_t i = std::max<int64_t>(0, x - r); i <= std::min(width - 1, x + r); ++i) {
          sum += img[size_t(j * width + i)];
          ++n;
        }
      const double mean = double(sum) / double(n);
      const double v = double(img[size_t(y * width + x)]);
      out[size_t(y * width + x)] = dark ? v < mean - contrast : v > mean + contrast;
    }
  return out;
}

// The two-level mask, plainly: each window summed on its own; for the
// integers of up to 32 bits the documented test without a division
// (d = S - v N or v N - S against CONTRAST * N), for the others the
// mean's test of img_local_threshold at both levels.
template <class T>
std::vector<uint8_t> plain_levels(const std::vector<T> &img, int64_t width, int64_t height,
                                  int64_t r, double contrast, double weak, bool dark) {
  std::vector<uint8_t> out(size_t(width * height), 0);
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x) {
      long double sum = 0;
      int64_t n = 0;
      for (int64_t j = std::max<int64_t>(0, y - r); j <= std::min(height - 1, y + r); ++j)
        for (int64_t i = std::max<int64_t>(0, x - r); i <= std::min(width - 1, x + r); ++i) {
          sum += (long double)img[size_t(j * width + i)];
          ++n;
        }
      const T v = img[size_t(y * width + x)];
      uint8_t &o = out[size_t(y * width + x)];
      if constexpr (std::is_integral_v<T> && sizeof(T) <= 4) {
        const int64_t vn = int64_t(v) * n, s = int64_t(sum);
        const double d = double(dark ? s - vn : vn - s);
        o = d > contrast * double(n) ? 2 : d > weak * double(n) ? 1 : 0;
      } else {
        const double mean = double(sum) / double(n), dv = double(v);
        const double d = dark ? mean - dv : dv - mean;
        o = d > contrast ? 2 : d > weak ? 1 : 0;
      }
    }
  return out;
}

template <class T> class Threshold64 : public ::testing::Test {};
using wide_integer_types = ::testing::Types<int64_t, uint64_t>;
TYPED_TEST_SUITE(Threshold64, wide_integer_types);

TYPED_TEST(Threshold64, SumsBeyondAndWithin64BitsAreExact) {
  using T = TypeParam;
  std::mt19937_64 rng(7);
  const int64_t w = 19, h = 11;
  std::vector<T> extreme(size_t(w * h)), small(size_t(w * h));
  for (T &v : extreme)
    v = rng() % 3 == 0 ? std::numeric_limits<T>::max() - T(rng() % 1000)
                       : std::numeric_limits<T>::min() + T(rng() % 1000);
  for (T &v : small) v = T(rng() % 100000);
  for (int64_t r : {0, 1, 4, 40})
    for (bool dark : {true, false}) {
      EXPECT_EQ(run(extreme, 0, w, h, w, r, 1e3, dark), exact_threshold_64(extreme, w, h, r, 1e3, dark))
          << "extremes, r " << r;
      EXPECT_EQ(run(small, 0, w, h, w, r, 10.0, dark), exact_threshold_64(small, w, h, r, 10.0, dark))
          << "small values, r " << r;
    }
}

TYPED_TEST(ThresholdTyped, TwoLevelsMatchTheirPlainComputation) {
  using T = TypeParam;
  const int64_t w = 37, h = 19;
  std::vector<T> img = random_levels<T>(size_t(w * h), 29);
  if constexpr (std::is_integral_v<T> && sizeof(T) == 4) img[5] = std::numeric_limits<T>::max();
  // contrast and weak contrast: the usual ones; for the integers of up to
  // 32 bits, compared in integers, also thresholds that fall on window
  // sums (thirds), negative and infinite ones, a weak one above (the
  // plain computation of the others rounds differently there)
  const double levels[][2] = {{0.0, 0.0},        {6.5, 3.25},     {20.0, 10.0},
                              {1.0 / 3, 1.0 / 6}, {-3.0, -7.0},    {HUGE_VAL, 5.0},
                              {5.0, HUGE_VAL},   {-HUGE_VAL, 0.0}, {0.3, 2.0}};
  const int nlevels = std::is_integral_v<T> && sizeof(T) <= 4 ? 9 : 3;
  for (int64_t r : {0, 1, 4, 15, 100})
    for (bool dark : {true, false})
      for (const auto &level : levels) {
        if (&level - levels >= nlevels) break;
        const double contrast = level[0], weak = level[1];
        std::vector<uint8_t> mask(size_t(w * h), 7);
        std::vector<int64_t> work(size_t(3 * w + 1), -1);
        ASSERT_EQ(local_threshold_levels(pixel_code<T>::value, img.data(), 0, w, h, w, r,
                                         contrast, weak, dark, mask.data(), w, work.data()),
                  0);
        EXPECT_EQ(mask, plain_levels(img, w, h, r, contrast, weak, dark))
            << "r " << r << " dark " << dark << " contrast " << contrast << " weak " << weak;
      }
}

TEST(Threshold, NonFiniteWindowsGiveZeroAndTrapsStayQuiet) {
  RASTIX_SKIP_WITHOUT_TRAPS(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  std::vector<double> img(size_t(12 * 8), 50.0);
  for (size_t k = 0; k < img.size(); k += 5) img[k] = 10.0;
  img[size_t(3 * 12 + 4)] = std::nan("");
  img[size_t(6 * 12 + 9)] = -std::numeric_limits<double>::infinity();
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  const std::vector<uint8_t> got = run(img, 0, 12, 8, 12, 2, 5.0, true);
  fedisableexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(got, plain_threshold(img, 0, 12, 8, 12, 2, 5.0, true));
  EXPECT_EQ(got[size_t(3 * 12 + 4)], 0);
  EXPECT_EQ(got[size_t(5 * 12 + 6)], 0);  // within 2 of both
}

TEST(Threshold, ChecksAndTheirErrno) {
  std::vector<uint8_t> img(12, 1), mask(12, 7);
  std::vector<int64_t> work(8);
  auto call = [&](int type, const void *data, int64_t w, int64_t h, int64_t stride, int64_t r,
                  double contrast, uint8_t *m, int64_t mask_stride, void *wk) {
    errno = 0;
    const int status = img_local_threshold(type, data, 0, w, h, stride, r, contrast, 1, m,
                                           mask_stride, wk);
    return status == -1 ? errno : (status == 0 ? 0 : -99);
  };
  EXPECT_EQ(call(IMG_UINT8, nullptr, 4, 3, 4, 1, 1.0, mask.data(), 4, work.data()), EFAULT);
  EXPECT_EQ(call(IMG_UINT8, img.data(), 4, 3, 4, 1, 1.0, nullptr, 4, work.data()), EFAULT);
  EXPECT_EQ(call(IMG_UINT8, img.data(), 4, 3, 4, 1, 1.0, mask.data(), 4, nullptr), EFAULT);
  EXPECT_EQ(call(IMG_UINT8, img.data(), 0, 3, 4, 1, 1.0, mask.data(), 4, work.data()), EINVAL);
  EXPECT_EQ(call(IMG_UINT8, img.data(), 4, 0, 4, 1, 1.0, mask.data(), 4, work.data()), EINVAL);
  EXPECT_EQ(call(IMG_UINT8, img.data(), 4, 3, 3, 1, 1.0, mask.data(), 4, work.data()), EINVAL);
  EXPECT_EQ(call(IMG_UINT8, img.data(), 4, 3, 4, 1, 1.0, mask.data(), 3, work.data()), EINVAL);
  EXPECT_EQ(call(IMG_UINT8, img.data(), 4, 3, 4, -1, 1.0, mask.data(), 4, work.data()), EINVAL);
  EXPECT_EQ(call(IMG_UINT8, img.data(), 4, 3, 4, 1, std::nan(""), mask.data(), 4, work.data()),
            EINVAL);
  EXPECT_EQ(call(IMG_RGB, img.data(), 4, 1, 4, 1, 1.0, mask.data(), 4, work.data()), EINVAL);
  for (uint8_t m : mask) EXPECT_EQ(m, 7);  // a refused call writes nothing
  EXPECT_EQ(call(IMG_UINT8, img.data(), 4, 3, 4, 1, 1.0, mask.data(), 4, work.data()), 0);
}

}  // namespace
