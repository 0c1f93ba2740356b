// Spot detection: the checks and their order, the worked cases of the
// detector, and the shipped (vectorised) loops against a plain one-pass
// reference on random and adversarial data of every pixel type.
#include "pixel.hpp"
#include "pixel_test_types.hpp"
#include "spot_reference.hpp"
#include "testing.hpp"
#include "traps.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

using namespace rastix;
using namespace rastix::test;

namespace {

constexpr spot_params classic = {1, 0.5, 0.25, 1, 0, 0};

// Runs img_detect_spot on IMG and returns the flags; the count goes to
// *COUNT.  The scratch area starts with NaNs in it on purpose.
template <class T>
std::vector<int32_t> detect(const std::vector<T> &img, int32_t width, int32_t height,
                            const spot_params &q, int64_t *count) {
  std::vector<int32_t> flags(size_t(width) * height, 7);
  std::vector<double> work(3 * size_t(width), -std::nan(""));
  EXPECT_EQ(img_detect_spot(img.data(), pixel_code<T>::value, width, height, flags.data(), count,
                            q.centre, q.side, q.corner, q.threshold, q.side_margin,
                            q.corner_margin, work.data()),
            0);
  return flags;
}

template <class T>
std::vector<T> single_peak(int32_t width, int32_t height, int32_t px, int32_t py, T peak) {
  std::vector<T> img(size_t(width) * height, T(0));
  img[size_t(py) * width + px] = peak;
  return img;
}

std::vector<int64_t> spot_positions(const std::vector<int32_t> &flags) {
  std::vector<int64_t> at;
  for (size_t k = 0; k < flags.size(); ++k) {
    EXPECT_TRUE(flags[k] == 0 || flags[k] == 1) << "flag " << k << " is " << flags[k];
    if (flags[k] != 0) at.push_back(int64_t(k));
  }
  return at;
}

template <class T> class SpotTyped : public ::testing::Test {};
TYPED_TEST_SUITE(SpotTyped, scalar_test_types);

}  // namespace

TEST(SpotChecks, OrderOfChecksAndWhatIsTouched) {
  uint8_t src[16] = {};
  double work[3 * 4];
  int32_t flags[16];
  int64_t count;
  struct {
    bool no_flags, no_src, no_work;
    int32_t width;
    int64_t height;
    int err;
  } cases[] = {
      {true, true, true, 0, 0, EFAULT},  // pointers first, whatever the sizes
      {false, true, true, 0, 0, EFAULT},
      {false, false, true, 0, 0, EFAULT},
      {false, false, false, 4, 0, EINVAL},
      {false, false, false, 4, -1, EINVAL},
      {false, false, false, 0, 4, EINVAL},
      {false, false, false, -3, 4, EINVAL},
      // A height beyond the 32-bit row loop and a pixel count whose byte
      // count overflows are refused before anything is written.
      {false, false, false, 4, int64_t(1) << 31, EINVAL},
      {false, false, false, 4, INT64_MAX, EINVAL},
      {false, false, false, INT32_MAX, INT32_MAX, EINVAL},
  };
  for (const auto &c : cases) {
    std::fill(flags, flags + 16, 9);
    count = 5;
    errno = 0;
    EXPECT_EQ(img_detect_spot(c.no_src ? nullptr : src, 99, c.width, c.height,
                              c.no_flags ? nullptr : flags, &count, 1, 1, 1, 0, 0, 0,
                              c.no_work ? nullptr : work),
              -1);
    EXPECT_EQ(errno, c.err) << c.width << " x " << c.height;
    EXPECT_EQ(count, -1);
    EXPECT_EQ(flags[0], 9);
    EXPECT_EQ(flags[15], 9);
  }
  // A valid size gets as far as the type check, which clears the flags.
  std::fill(flags, flags + 16, 9);
  errno = 0;
  EXPECT_EQ(img_detect_spot(src, 0, 1, 1, flags, &count, 1, 1, 1, 0, 0, 0, work), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(flags[0], 0);
  EXPECT_EQ(flags[1], 9);
}

TEST(SpotChecks, BadTypeClearsTheFlags) {
  double src[16] = {};
  double work[3 * 4];
  for (int32_t type : {0, -1, int(IMG_COMPLEX_FLOAT), int(IMG_COMPLEX_DOUBLE), int(IMG_RGB),
                       int(IMG_RGBA), 15}) {
    int32_t flags[17];
    std::fill(flags, flags + 17, 3);
    int64_t count = 5;
    errno = 0;
    EXPECT_EQ(img_detect_spot(src, type, 4, 4, flags, &count, 1, 1, 1, 0, 0, 0, work), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(count, -1);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(flags[k], 0);
    EXPECT_EQ(flags[16], 3);  // nothing beyond the image
    // Without a count the call fails the same way.
    EXPECT_EQ(img_detect_spot(src, type, 4, 4, flags, nullptr, 1, 1, 1, 0, 0, 0, work), -1);
  }
}

TEST(SpotChecks, TooSmallForASpot) {
  for (int32_t w = 1; w <= 4; ++w) {
    for (int32_t h = 1; h <= 4; ++h) {
      if (w >= 3 && h >= 3) continue;
      // A peak that would be a spot in a larger image.
      std::vector<float> img(size_t(w) * h, 100.0f);
      int64_t count = 5;
      const auto flags = detect(img, w, h, classic, &count);
      EXPECT_EQ(count, 0) << w << " x " << h;
      EXPECT_TRUE(spot_positions(flags).empty());
    }
  }
}

TEST(SpotChecks, AllocatesNothingAndKeepsTrapsQuiet) {
  // NaN comparisons and inf - inf inside must not trap in a caller running
  // with traps enabled (as the interpreter does).
  std::vector<double> img(8 * 8, std::numeric_limits<double>::infinity());
  img[9] = std::nan("");
  img[20] = -std::numeric_limits<double>::infinity();
  RASTIX_SKIP_WITHOUT_TRAPS(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  test_hooks::scoped_allocation_failure counter;
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  int64_t count = -5;
  detect(img, 8, 8, {1, -1, 1e308, 0, -1e308, std::nan("")}, &count);
  fedisableexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(counter.allocations_made(), 0);
  EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);
}

TYPED_TEST(SpotTyped, SinglePeakMargins) {
  using T = TypeParam;
  // s is 10 at the peak, 5 at its side neighbours, 2.5 at its corners.
  const auto img = single_peak<T>(5, 5, 2, 2, T(10));
  struct {
    spot_params q;
    int64_t spots;
  } cases[] = {
      {classic, 1},
      {{1, 0.5, 0.25, 1, 5, 0}, 0},    // 10 > 5 + 5 fails
      {{1, 0.5, 0.25, 1, 4.9, 0}, 1},  // 10 > 5 + 4.9
      {{1, 0.5, 0.25, 1, 0, 7.5}, 0},  // 10 > 2.5 + 7.5 fails
      {{1, 0.5, 0.25, 1, 0, 7.4}, 1},
      {{1, 0.5, 0.25, 10, 0, 0}, 0},   // 10 > 10 fails
      {{1, 0.5, 0.25, 9.9, 0, 0}, 1},
      {{1, 0.5, 0.25, std::nan(""), 0, 0}, 0},
      {{1, 0.5, 0.25, 1, std::nan(""), 0}, 0},
      {{1, 0.5, 0.25, 1, 0, std::nan("")}, 0},
  };
  for (const auto &c : cases) {
    int64_t count = -5;
    const auto flags = detect(img, 5, 5, c.q, &count);
    EXPECT_EQ(count, c.spots) << c.q.threshold << " " << c.q.side_margin << " "
                              << c.q.corner_margin;
    const auto at = spot_positions(flags);
    EXPECT_EQ(int64_t(at.size()), c.spots);
    if (!at.empty()) {
      EXPECT_EQ(at[0], 2 * 5 + 2);
    }
  }
  // No count wanted: the flags are the same.
  std::vector<int32_t> flags(25, 7);
  double work[3 * 5];
  EXPECT_EQ(img_detect_spot(img.data(), pixel_code<T>::value, 5, 5, flags.data(), nullptr, 1,
                            0.5, 0.25, 1, 0, 0, work),
            0);
  EXPECT_EQ(spot_positions(flags), std::vector<int64_t>{12});
}

TYPED_TEST(SpotTyped, SpotsInTheFirstAndLastTestedRowsAndColumns) {
  using T = TypeParam;
  const int32_t w = 23, h = 7;  // wide enough for the vector loops and a tail
  std::vector<T> img(size_t(w) * h, T(0));
  const int32_t xs[] = {1, 5, 21, 1, 13, 21}, ys[] = {1, 1, 1, 5, 5, 5};
  for (int k = 0; k < 6; ++k) img[size_t(ys[k]) * w + xs[k]] = T(50);
  int64_t count = 0;
  const auto at = spot_positions(detect(img, w, h, classic, &count));
  EXPECT_EQ(count, 6);
  std::vector<int64_t> want;
  for (int k = 0; k < 6; ++k) want.push_back(int64_t(ys[k]) * w + xs[k]);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(at, want);
}

TYPED_TEST(SpotTyped, BorderPeaksAreNeighboursOnly) {
  using T = TypeParam;
  // A bright pixel on each border: none is flagged, and each outshines the
  // inner pixel next to it, so no spot at all.
  const int32_t w = 6, h = 5;
  std::vector<T> img(size_t(w) * h, T(0));
  img[2] = T(40);                   // top row
  img[size_t(h - 1) * w + 3] = T(40);  // bottom row
  img[size_t(2) * w] = T(40);         // first column
  img[size_t(2) * w + w - 1] = T(40);  // last column
  int64_t count = -1;
  EXPECT_TRUE(spot_positions(detect(img, w, h, classic, &count)).empty());
  EXPECT_EQ(count, 0);
  // A peak inside beside a weaker border pixel is still found.
  img[size_t(2) * w + 1] = T(100);
  EXPECT_EQ(spot_positions(detect(img, w, h, classic, &count)),
            std::vector<int64_t>{2 * w + 1});
}

TYPED_TEST(SpotTyped, EqualNeighboursAndNegativeMargins) {
  using T = TypeParam;
  std::vector<T> img(6 * 5, T(0));
  img[2 * 6 + 2] = T(20);
  img[2 * 6 + 3] = T(20);
  int64_t count = -1;
  EXPECT_TRUE(spot_positions(detect(img, 6, 5, classic, &count)).empty());
  EXPECT_EQ(count, 0);
  EXPECT_EQ(spot_positions(detect(img, 6, 5, {1, 0.5, 0.25, 1, -0.5, 0}, &count)),
            (std::vector<int64_t>{14, 15}));
  EXPECT_EQ(count, 2);
}

TYPED_TEST(SpotTyped, ThreeByThreeTestsItsCentre) {
  using T = TypeParam;
  const auto img = single_peak<T>(3, 3, 1, 1, T(9));
  int64_t count = 0;
  EXPECT_EQ(spot_positions(detect(img, 3, 3, classic, &count)), std::vector<int64_t>{4});
  EXPECT_EQ(count, 1);
}

TEST(SpotValues, UnsignedExtremesStayPositive) {
  // A plane of largest values with a zero at each corner: every sum of two
  // such pixels would wrap in integer arithmetic.
  auto check = [](auto biggest) {
    using T = decltype(biggest);
    std::vector<T> img(9, biggest);
    img[0] = img[2] = img[6] = img[8] = T(0);
    int64_t count = 0;
    EXPECT_EQ(spot_positions(detect(img, 3, 3, {1, 0.5, 0.25, 1e9, 0, 0}, &count)),
              std::vector<int64_t>{4});
    EXPECT_EQ(count, 1);
  };
  check(std::numeric_limits<uint32_t>::max());
  check(std::numeric_limits<uint64_t>::max());
  check(std::numeric_limits<int32_t>::max());
  check(std::numeric_limits<int64_t>::max());
}

TEST(SpotValues, SinglePrecisionRounding) {
  // 16777217 becomes 16777216 in single precision, so the two pixels tie
  // and neither is a spot; in double precision (64-bit pixels) the larger
  // one wins.
  std::vector<int32_t> a(5 * 5, 0);
  a[12] = 16777217;
  a[13] = 16777216;
  int64_t count = 0;
  EXPECT_TRUE(spot_positions(detect(a, 5, 5, {1, 0, 0, 0, 0, 0}, &count)).empty());
  std::vector<int64_t> b(a.begin(), a.end());
  EXPECT_EQ(spot_positions(detect(b, 5, 5, {1, 0, 0, 0, 0, 0}, &count)),
            std::vector<int64_t>{12});
  // A threshold of 0.1 is rounded to single first: a float pixel equal to
  // 0.1f does not exceed it.
  std::vector<float> f(5 * 5, 0.0f);
  f[12] = 0.1f;
  EXPECT_TRUE(spot_positions(detect(f, 5, 5, {1, 0, 0, 0.1, 0, 0}, &count)).empty());
  std::vector<double> d(5 * 5, 0.0);
  d[12] = double(0.1f);  // larger than 0.1
  EXPECT_EQ(spot_positions(detect(d, 5, 5, {1, 0, 0, 0.1, 0, 0}, &count)),
            std::vector<int64_t>{12});
}

TEST(SpotValues, NaNPixels) {
  // A NaN pixel makes the nine smoothed values around it NaN: none of them
  // is a spot, while a peak two columns away, whose right-hand neighbours
  // are NaN, is judged by the others.
  std::vector<float> img(9 * 5, 0.0f);
  img[2 * 9 + 5] = std::nanf("");
  img[2 * 9 + 3] = 30.0f;
  int64_t count = 0;
  EXPECT_EQ(spot_positions(detect(img, 9, 5, classic, &count)), std::vector<int64_t>{21});
  img[2 * 9 + 3] = std::nanf("");
  EXPECT_TRUE(spot_positions(detect(img, 9, 5, classic, &count)).empty());
}

namespace {

// Random images of type T: uniform values, values from a handful of levels
// (ties everywhere), huge and unit values mixed, extreme values, and for
// reals NaN, infinities and signed zeros.
template <class T>
std::vector<T> random_image(std::mt19937_64 &rng, size_t n, int kind) {
  std::vector<T> img(n);
  using L = std::numeric_limits<T>;
  for (auto &v : img) {
    const uint64_t r = rng();
    switch (kind) {
      case 0:  // uniform over the type, for reals over [-100, 100]
        if constexpr (std::is_integral_v<T>) {
          std::memcpy(&v, &r, sizeof v);
        } else {
          v = T((double(r >> 11) / 9007199254740992.0) * 200 - 100);
        }
        break;
      case 1:  // few levels
        v = T(r % 4);
        break;
      case 2: {  // cancellation: huge and unit values, where the grouping of sums shows
        const double big = sizeof(T) == 8 ? 9007199254740992.0 : 16777216.0;
        const double levels[] = {big, 1, 3, 0.5, 0};
        double x = levels[r % 5] * ((r >> 8) & 1 ? -1 : 1);
        if constexpr (!std::is_signed_v<T>) x = std::fabs(x);
        if constexpr (std::is_integral_v<T>) {
          // Only 32- and 64-bit integers have values beyond the precision.
          v = sizeof(T) >= 4 ? T(x) : T(r % 7);
        } else {
          v = T(x);
        }
        break;
      }
      default: {  // adversarial
        const T specials[] = {L::max(), L::lowest(), T(0), T(1), L::max() - T(1),
                              std::is_signed_v<T> ? T(-1) : T(2),
                              L::has_quiet_NaN ? L::quiet_NaN() : T(3),
                              L::has_infinity ? L::infinity() : T(4),
                              L::has_infinity ? -L::infinity() : T(5),
                              std::is_floating_point_v<T> ? T(-0.0) : T(6)};
        v = (r % 3 == 0) ? specials[(r >> 8) % 10] : T((r >> 16) % 8);
      }
    }
  }
  return img;
}

template <class T>
void compare_with_reference(uint64_t seed) {
  std::mt19937_64 rng(seed);
  const spot_params params[] = {
      classic,
      {1, 0.5, 0.25, -1e30, -0.5, -0.25},  // many spots, ties allowed
      {0.2, 0.1, 0.05, 0, 0, 0},
      {1, -1, 0.3, 2, -0.0, 0.0},
      {-1, 0.5, -0.125, -1e300, 1e-3, -1e-3},  // rounds to -inf in single
      {0.7, 0.3, 0.1, 0, -1, -1},              // products rounded too
  };
  int spots = 0;
  for (int round = 0; round < 80; ++round) {
    // Widths over both vector sizes and their tails, heights 1 to 9.
    const int32_t w = 1 + int32_t(rng() % (round < 20 ? 3 : 40));
    const int32_t h = 1 + int32_t(rng() % (round < 20 ? 3 : 9));
    const int kind = round % 4;
    const auto img = random_image<T>(rng, size_t(w) * h, kind);
    for (const auto &q : params) {
      std::vector<int32_t> want(size_t(w) * h);
      const int64_t want_count = reference_detect(img.data(), w, h, want.data(), q);
      for (bool baseline : {false, true}) {
        test_hooks::scoped_target forced(test_hooks::baseline_if(baseline));
        int64_t count = -7;
        const auto got = detect(img, w, h, q, &count);
        ASSERT_EQ(got, want) << w << " x " << h << " kind " << kind << " baseline "
                             << baseline << " threshold " << q.threshold;
        ASSERT_EQ(count, want_count);
      }
      spots += int(want_count);
    }
  }
  EXPECT_GT(spots, 0);  // the data did exercise the spot branch
}

}  // namespace

TYPED_TEST(SpotTyped, SameFlagsAsTheReference) {
  compare_with_reference<TypeParam>(0x5eed + sizeof(TypeParam) * 31 +
                                    std::is_signed_v<TypeParam>);
}

TEST(SpotReference, LargerImagesBothPaths) {
  // Larger images of a few types, with a realistic threshold.
  std::mt19937_64 rng(42);
  auto run = [&](auto tag, double threshold, int32_t w = 301, int32_t h = 67) {
    using T = decltype(tag);
    std::vector<T> img(size_t(w) * h);
    for (auto &v : img) v = T(rng() % 100);
    const spot_params q = {1, 0.5, 0.25, threshold, 0, 0};
    std::vector<int32_t> want(img.size());
    const int64_t want_count = reference_detect(img.data(), w, h, want.data(), q);
    EXPECT_GT(want_count, 0);
    for (bool baseline : {false, true}) {
      test_hooks::scoped_target forced(test_hooks::baseline_if(baseline));
      int64_t count = 0;
      EXPECT_EQ(detect(img, w, h, q, &count), want);
      EXPECT_EQ(count, want_count);
    }
  };
  run(uint8_t{}, 200);
  run(int16_t{}, 150);
  run(float{}, 180);
  run(double{}, 180);
  run(int64_t{}, 180);
  // Flag images of 8 MiB and more are streamed past the caches, aligned
  // stores after a head of single columns; an odd width gives every row
  // another alignment.
  run(uint8_t{}, 200, 1501, 1500);
  run(double{}, 180, 1501, 1500);
  if (!test_hooks::wide_target_available())
    std::printf("note: this processor has no wider target; the baseline loops were tested twice\n");
}
