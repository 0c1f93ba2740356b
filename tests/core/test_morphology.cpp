// Running minimum and maximum over a disc: the table, the checks and their
// order, the clipping and NaN rules on small fixtures, and the fast path
// against the plain scan, bit for bit, on random and adversarial images.
#include "morph_reference.hpp"
#include "pixel.hpp"
#include "pixel_test_types.hpp"
#include "target.hpp"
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

// Input for the NaN fixture alone; random images take their NaNs from special_values, which has
// both signs.
constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();

// Holds the guard for the lifetime of the object. Both users open an inner block for it around the
// oracle call and close that block before calling the library, so the library runs without this
// guard.
struct trap_mask {  // the oracle compares NaNs too
  fp_trap_guard guard;
};

// A table entry h is the half-width of one row of the disc, which spans -h to h and so holds 2h +
// 1 pixels. For radius 2 the entries 1, 2, 2, 2, 1 give 3 + 5 + 5 + 5 + 3 = 21.
int64_t disc_pixels(const std::vector<int64_t> &table) {
  int64_t n = 0;
  for (int64_t h : table) n += 2 * h + 1;
  return n;
}

}  // namespace

TEST(MorphTable, FirstRadiiAndPixelCounts) {
  // Entry k of a table belongs to row dy = k - r. For radius 4 the bound r(r + 1) is 20: row 4
  // leaves 20 - 16 = 4 and half-width 2, row 3 leaves 11 and half-width 3, row 2 leaves 16 and
  // half-width 4.
  const std::vector<std::vector<int64_t>> want = {
      {0}, {1, 1, 1}, {1, 2, 2, 2, 1}, {1, 2, 3, 3, 3, 2, 1},
      {2, 3, 4, 4, 4, 4, 4, 3, 2}, {2, 3, 4, 5, 5, 5, 5, 5, 4, 3, 2}};
  const int64_t pixels[] = {1, 9, 21, 37, 69, 97};
  for (int64_t r = 0; r <= 5; ++r) {
    // No half-width is negative, so an entry the call failed to write would still be -7 and break
    // the comparison.
    std::vector<int64_t> table(size_t(2 * r + 1), -7);
    // With both results null the call only fills the table. The source must still be non-null,
    // hence the string literal, and the zero strides belong to results that are not asked for.
    EXPECT_EQ(img_morph_lmin_lmax(IMG_UINT8, 1, 1, "x", 1, r, table.data(), nullptr, 0,
                                  nullptr, 0), 0);
    EXPECT_EQ(table, want[size_t(r)]) << "radius " << r;
    EXPECT_EQ(disc_pixels(table), pixels[r]);
  }
}

TEST(MorphTable, MatchesTheCircleOfRadiusPlusHalf) {
  // Every radius up to 300 and a few large ones: the points (dx, dy) with
  // dx^2 + dy^2 <= r(r+1), counted independently.
  std::vector<int64_t> radii;
  for (int64_t r = 0; r <= 300; ++r) radii.push_back(r);
  // The large radii are checked by the two inequalities alone; the comparison with the reference
  // table stops at 300.
  radii.insert(radii.end(), {4095, 100000, 1000003});
  for (int64_t r : radii) {
    std::vector<int64_t> table(size_t(2 * r + 1));
    // A null result asks for the table only, so a 1 x 1 image is enough for any radius.
    ASSERT_EQ(img_morph_erosion(IMG_UINT8, 1, 1, "x", 1, r, table.data(), nullptr, 0), 0);
    for (int64_t dy = -r; dy <= r; ++dy) {
      // Row dy sits at index r + dy, and the mirrored row at r - dy must have the same half-width.
      const int64_t h = table[size_t(r + dy)];
      ASSERT_EQ(h, table[size_t(r - dy)]);
      // The two bounds together say that h is the largest integer with h^2 + dy^2 <= r(r + 1), in
      // integers and without a square root. For r = 2 and dy = 1 the limit is 6 - 1 = 5, and 4 <=
      // 5 < 9 leaves only h = 2.
      ASSERT_LE(h * h, r * (r + 1) - dy * dy) << "r " << r << " dy " << dy;
      ASSERT_GT((h + 1) * (h + 1), r * (r + 1) - dy * dy) << "r " << r << " dy " << dy;
    }
    if (r <= 300) {
      ASSERT_EQ(table, morph_reference::disc_table(r));
    }
  }
}

TEST(MorphChecks, OrderOfTheChecksAndNothingWritten) {
  uint8_t src[4] = {1, 2, 3, 4}, lo[4], hi[4];
  int64_t table[3];
  // One call with its expected errno. The four flags choose between the real buffer and a null
  // pointer for each argument; ss, ls and hs are the strides of the source, the minimum and the
  // maximum.
  struct bad_case {
    const char *what;
    int type;
    int64_t w, h, ss, r;
    bool table, src, lo, hi;
    int64_t ls, hs;
    int err;
  } cases[] = {
      {"no table (checked before the source)", IMG_UINT8, 2, 2, 2, 1, false, false, true, true, 2, 2, EFAULT},
      {"no source", IMG_UINT8, 2, 2, 2, 1, true, false, true, true, 2, 2, EFAULT},
      {"negative radius before the sizes", IMG_UINT8, 0, 0, 0, -1, true, true, true, true, 2, 2, EINVAL},
      {"width 0", IMG_UINT8, 0, 2, 2, 1, true, true, true, true, 2, 2, EINVAL},
      {"negative width", IMG_UINT8, -3, 2, 2, 1, true, true, true, true, 2, 2, EINVAL},
      {"source stride below width", IMG_UINT8, 2, 2, 1, 1, true, true, true, true, 2, 2, EINVAL},
      {"height 0", IMG_UINT8, 2, 0, 2, 1, true, true, true, true, 2, 2, EINVAL},
      {"lmin stride below width", IMG_UINT8, 2, 2, 2, 1, true, true, true, true, 1, 2, EINVAL},
      {"lmax stride below width", IMG_UINT8, 2, 2, 2, 1, true, true, true, true, 2, 1, EINVAL},
      {"type 0", 0, 2, 2, 2, 1, true, true, true, true, 2, 2, EINVAL},
      {"complex float, radius 0", IMG_COMPLEX_FLOAT, 2, 2, 2, 0, true, true, true, true, 2, 2, EINVAL},
      {"complex double", IMG_COMPLEX_DOUBLE, 2, 2, 2, 1, true, true, true, true, 2, 2, EINVAL},
      {"rgb, radius 0", IMG_RGB, 2, 2, 2, 0, true, true, true, true, 2, 2, EINVAL},
      {"rgba", IMG_RGBA, 2, 2, 2, 1, true, true, true, true, 2, 2, EINVAL},
      {"type 15", 15, 2, 2, 2, 1, true, true, true, true, 2, 2, EINVAL},
  };
  // The buffers are refilled for each case, so a write made by one refused call cannot be blamed
  // on another. The values -5 and 0xEE occur in neither a valid table nor the source, which makes
  // any write to the first element visible.
  for (const auto &c : cases) {
    std::memset(lo, 0xEE, sizeof lo);
    std::memset(hi, 0xEE, sizeof hi);
    for (auto &t : table) t = -5;
    // A successful call need not clear errno, so it is reset here to be sure that the code read
    // below comes from this call.
    errno = 0;
    EXPECT_EQ(img_morph_lmin_lmax(c.type, c.w, c.h, c.src ? src : nullptr, c.ss, c.r,
                                  c.table ? table : nullptr, c.lo ? lo : nullptr, c.ls,
                                  c.hi ? hi : nullptr, c.hs), -1) << c.what;
    EXPECT_EQ(errno, c.err) << c.what;
    EXPECT_EQ(table[0], -5) << c.what;
    EXPECT_EQ(lo[0], 0xEE) << c.what;
    EXPECT_EQ(hi[0], 0xEE) << c.what;
  }
}

TEST(MorphChecks, RadiiOutsideTheDomainAreRefused) {
  // r (r + 1) overflows from 3037000500 on; the table size long before
  // INT64_MAX.  Neither may reach the table.
  int64_t table[1] = {-5};
  // One pixel serves as source and as result, and the table has a single entry. That is enough
  // only because each of these calls has to be refused before it touches memory.
  uint8_t px = 0;
  // The first value is the smallest radius whose product does not fit: 3037000499 * 3037000500 is
  // still below 2^63. For the last value even the table length 2r + 1 overflows.
  for (int64_t r : {int64_t(3037000500), int64_t(1) << 40, std::numeric_limits<int64_t>::max()}) {
    errno = 0;
    EXPECT_EQ(img_morph_erosion(IMG_UINT8, 1, 1, &px, 1, r, table, &px, 1), -1) << r;
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(table[0], -5);
  }
}

TEST(MorphChecks, StrideOfAResultNotAskedForIsIgnored) {
  const uint8_t src[4] = {1, 2, 3, 4};
  uint8_t lo[4] = {}, hi[4] = {};
  int64_t table[3];
  // The stride -9 would be refused if the maximum were asked for; with a null pointer it must not
  // be looked at. The next call does the same with stride 0 for the minimum.
  EXPECT_EQ(img_morph_lmin_lmax(IMG_UINT8, 2, 2, src, 2, 1, table, lo, 2, nullptr, -9), 0);
  EXPECT_EQ(img_morph_lmin_lmax(IMG_UINT8, 2, 2, src, 2, 1, table, nullptr, 0, hi, 2), 0);
  // The radius 1 disc is the full 3 x 3 square, so in a 2 x 2 image each pixel sees all four
  // values and every result is 1 or 4.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(lo[k], 1);
    EXPECT_EQ(hi[k], 4);
  }
  EXPECT_EQ(img_morph_dilation(IMG_UINT8, 2, 2, src, 2, 1, table, hi, 2), 0);
  EXPECT_EQ(hi[0], 4);
}

TEST(MorphSemantics, DiscShapeAndClipping) {
  // Radius 2 leaves out the corners of the 5 x 5 square.
  std::vector<int16_t> img(7 * 7, 50);
  int64_t table[5];
  std::vector<int16_t> lo(img.size());
  // The only low value lies at column 5, row 5. Row dy = 2 of the radius 2 disc has half-width 1,
  // so the centre (3, 3) misses it at dx = 2; row dy = 1 has half-width 2, so the centre (3, 4)
  // reaches it.
  img[(3 + 2) * 7 + 3 + 2] = -4;  // offset (2, 2) from the centre (3, 3)
  ASSERT_EQ(img_morph_erosion(IMG_INT16, 7, 7, img.data(), 7, 2, table, lo.data(), 7), 0);
  EXPECT_EQ(lo[3 * 7 + 3], 50);
  EXPECT_EQ(lo[4 * 7 + 3], -4);  // offset (2, 1) from (3, 4)
  // Radius 1 at a corner sees the 2 x 2 block inside the image.
  const uint8_t sq[9] = {9, 8, 200, 7, 6, 1, 255, 5, 4};
  uint8_t mn[9], mx[9];
  int64_t t1[3];
  ASSERT_EQ(img_morph_lmin_lmax(IMG_UINT8, 3, 3, sq, 3, 1, t1, mn, 3, mx, 3), 0);
  // Pixel 0 sees 9, 8, 7 and 6. The 200 and the 255 lie one column and one row further on, so a
  // window that is clipped wrongly would show in the maximum.
  EXPECT_EQ(mn[0], 6);
  EXPECT_EQ(mx[0], 9);
  EXPECT_EQ(mx[4], 255);  // unsigned: 255 is the largest, not -1
  EXPECT_EQ(mn[2], 1);
  EXPECT_EQ(mx[8], 6);
  // A radius beyond the image gives the global extrema everywhere.
  int64_t tbig[2 * 9 + 1];
  // The table length follows the radius and not the image: 19 entries here for an image of three
  // rows.
  ASSERT_EQ(img_morph_lmin_lmax(IMG_UINT8, 3, 3, sq, 3, 9, tbig, mn, 3, mx, 3), 0);
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(mn[k], 1);
    EXPECT_EQ(mx[k], 255);
  }
}

TEST(MorphSemantics, NanAndSignedZeros) {
  // 3 x 3, radius 1: a NaN neighbour is ignored, a NaN centre stays NaN.
  const double a[9] = {1, nan_d, 3, 4, 5, 6, 7, 8, 9};
  double lo[9], hi[9];
  int64_t table[3];
  ASSERT_EQ(img_morph_lmin_lmax(IMG_DOUBLE, 3, 3, a, 3, 1, table, lo, 3, hi, 3), 0);
  // The window of the centre pixel holds 1 and 9 as well as the NaN, so both extrema come from the
  // remaining eight values.
  EXPECT_EQ(lo[4], 1);
  EXPECT_EQ(hi[4], 9);
  // NaN compares unequal to itself, so this needs isnan where the other pixels can use EXPECT_EQ.
  EXPECT_TRUE(std::isnan(lo[1]) && std::isnan(hi[1]));
  EXPECT_EQ(lo[0], 1);
  // Column 1 x 3: the first zero in the scan order wins, the centre first.
  const float z1[3] = {-0.0f, 5.0f, +0.0f};
  // The same values as z1 with the zeros exchanged. The centre 5 loses the minimum to a zero in
  // both, so the sign at pixel 1 depends on the scan order alone.
  const float z2[3] = {+0.0f, 5.0f, -0.0f};
  const float z3[3] = {-0.0f, +0.0f, -0.0f};
  float m[3], n[3];
  ASSERT_EQ(img_morph_lmin_lmax(IMG_FLOAT, 1, 3, z1, 1, 1, table, m, 1, n, 1), 0);
  // The two zeros compare equal, so the sign bit has to be tested separately.
  EXPECT_TRUE(m[1] == 0 && std::signbit(m[1]));
  ASSERT_EQ(img_morph_lmin_lmax(IMG_FLOAT, 1, 3, z2, 1, 1, table, m, 1, n, 1), 0);
  EXPECT_TRUE(m[1] == 0 && !std::signbit(m[1]));
  // All three values are equal zeros. The scan starts at the centre and an equal value does not
  // replace it, so each pixel must keep the sign of its own zero in both results.
  ASSERT_EQ(img_morph_lmin_lmax(IMG_FLOAT, 1, 3, z3, 1, 1, table, m, 1, n, 1), 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(std::signbit(m[k]), std::signbit(z3[k])) << k;
    EXPECT_EQ(std::signbit(n[k]), std::signbit(z3[k])) << k;
  }
}

// ---------------------------------------------------------------- oracle

namespace {

// Values that break careless extrema: the ends of the range, zeros of
// both signs, infinities and NaN.
template <class T>
std::vector<T> special_values() {
  using L = std::numeric_limits<T>;
  // Some entries coincide: for unsigned types lowest() is 0, and for real types adding or
  // subtracting 1 at the ends rounds back to the end. Duplicates only make a value more likely to
  // be drawn.
  std::vector<T> v = {L::lowest(), L::max(), T(0), T(1), T(L::lowest() + 1), T(L::max() - 1)};
  if constexpr (std::is_signed_v<T>) v.push_back(T(-1));
  if constexpr (std::is_floating_point_v<T>) {
    // NaN appears with both signs because results are compared by bytes, so a result that carries
    // the wrong NaN is noticed.
    v.insert(v.end(), {T(-0.0), L::infinity(), -L::infinity(), L::quiet_NaN(),
                       -L::quiet_NaN(), L::denorm_min(), -L::min()});
  }
  return v;
}

// How random_image draws its pixels: ordinary values, special values only, one special in four, or
// small numbers with many ties in which every zero is made positive.
enum class fill { uniform, specials, mixed, zeros_nan };

template <class T>
std::vector<T> random_image(std::mt19937_64 &rng, int64_t n, fill how) {
  // A negative count is taken as zero and gives an empty image.
  std::vector<T> img(size_t(std::max<int64_t>(n, 0)));
  const std::vector<T> sv = special_values<T>();
  std::uniform_int_distribution<size_t> pick(0, sv.size() - 1);
  std::uniform_int_distribution<int> coin(0, 3);
  for (auto &p : img) {
    // Reals are drawn from -100 to 100. Integers take the low bits of a 64-bit word and so cover
    // the whole range of T.
    T u;
    if constexpr (std::is_floating_point_v<T>)
      u = T(std::uniform_real_distribution<double>(-100, 100)(rng));
    else
      u = T(rng());
    switch (how) {
      case fill::uniform: p = u; break;
      case fill::specials: p = sv[pick(rng)]; break;
      case fill::mixed: p = coin(rng) == 0 ? sv[pick(rng)] : u; break;
      case fill::zeros_nan:  // only one zero sign: the plain fast path
        // One pixel in four is special, and the others are 0, 1, 2 or 3, so that equal neighbours
        // are frequent.
        p = coin(rng) == 0 ? sv[pick(rng)] : T(coin(rng));
        // The comparison is also true for -0.0, which is how the negative zeros are removed; a NaN
        // fails it and stays in the image.
        if (p == 0) p = T(0);
        break;
    }
  }
  return img;
}

// Byte pattern laid over the result buffers before the call. Whatever the library must leave alone
// has to show it afterwards.
const uint8_t canary = 0xA5;

template <class T>
void expect_matches_oracle(const std::vector<T> &src, int64_t w, int64_t h, int64_t ss, int64_t r,
                           bool want_min, bool want_max, const std::string &what) {
  // For a 3 x 4 image with source stride 3 the result stride is 6 and the buffer holds 3 * 6 + 3 =
  // 21 values: it ends at the last pixel, with no gap after the last row.
  const int64_t os = ss + 3;  // result strides differ from the source's
  const size_t out_n = size_t((h - 1) * os + w);
  std::vector<T> want_lo(out_n), want_hi(out_n), got_lo(out_n), got_hi(out_n);
  std::memset(got_lo.data(), canary, out_n * sizeof(T));
  std::memset(got_hi.data(), canary, out_n * sizeof(T));
  {
    trap_mask m;
    // The oracle computes both results whichever are asked for; the flags matter only for the
    // library call and for the expected bytes.
    morph_reference::lmin_lmax<T>(w, h, src.data(), ss, r, want_lo.data(), os, want_hi.data(),
                                  os);
  }
  std::vector<int64_t> table(size_t(2 * r + 1));
  ASSERT_EQ(img_morph_lmin_lmax(pixel_code<T>::value, w, h, src.data(), ss, r, table.data(),
                                want_min ? got_lo.data() : nullptr, os,
                                want_max ? got_hi.data() : nullptr, os), 0) << what;
  for (int64_t y = 0; y < h; ++y) {
    // The loop runs into the gap after each row, up to the stride. The second condition ends it at
    // the last pixel of the last row, where there is no gap.
    for (int64_t x = 0; x < os && y * os + x < int64_t(out_n); ++x) {
      const size_t k = size_t(y * os + x);
      for (int which = 0; which < 2; ++which) {
        const bool asked = which == 0 ? want_min : want_max;
        const T &got = which == 0 ? got_lo[k] : got_hi[k];
        const T &want = which == 0 ? want_lo[k] : want_hi[k];
        uint8_t expect[sizeof(T)];
        if (asked && x < w)
          std::memcpy(expect, &want, sizeof(T));
        else
          std::memset(expect, canary, sizeof(T));  // gaps and unasked results untouched
        // Bytes are compared, not values: a NaN then matches the same NaN, and -0.0 does not pass
        // for +0.0.
        ASSERT_EQ(std::memcmp(&got, expect, sizeof(T)), 0)
            << what << (which ? " lmax" : " lmin") << " at (" << x << ", " << y << ")";
      }
    }
  }
}

// The fixture has no state; it exists so that each test below runs once per type of
// scalar_test_types.
template <class T>
class MorphOracle : public ::testing::Test {};

TYPED_TEST_SUITE(MorphOracle, scalar_test_types);

template <class T>
void run_small_shapes(uint64_t seed) {
  std::mt19937_64 rng(seed);
  // The third number is added to the width to give the source stride. The shapes include single
  // rows, single columns and rows with gaps.
  struct shape { int64_t w, h, extra; } shapes[] = {
      {1, 1, 0}, {1, 9, 0}, {9, 1, 0}, {2, 2, 0}, {1, 17, 2}, {23, 1, 5},
      {3, 4, 0}, {37, 23, 0}, {33, 31, 7}, {65, 19, 1}};
  std::vector<int64_t> radii;
  for (int64_t r = 0; r <= 12; ++r) radii.push_back(r);
  // Radius 100 exceeds both sides of every shape above, so there each window is cut off on all
  // sides.
  radii.insert(radii.end(), {20, 40, 100});
  const fill fills[] = {fill::uniform, fill::specials, fill::mixed, fill::zeros_nan};
  // One counter picks the fill modulo 4 and the mode modulo 3. These have no common factor, so
  // twelve runs in a row meet all twelve pairs.
  int n = 0;
  for (const auto &s : shapes) {
    const int64_t ss = s.w + s.extra;
    for (int64_t r : radii) {
      // Must read n before the increment two statements below, so that fill and mode come from the
      // same count.
      const fill how = fills[n % 4];
      const auto src = random_image<T>(rng, (s.h - 1) * ss + s.w, how);
      // Mode 0 asks for both results, mode 1 for the minimum only and mode 2 for the maximum only.
      const int mode = n++ % 3;
      expect_matches_oracle<T>(src, s.w, s.h, ss, r, mode != 2, mode != 1,
                               std::to_string(s.w) + "x" + std::to_string(s.h) + " stride " +
                                   std::to_string(ss) + " r " + std::to_string(r) + " fill " +
                                   std::to_string(int(how)) + " mode " + std::to_string(mode));
      // A failed ASSERT inside the helper returns from the helper only, so the caller has to stop
      // the loops itself.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace

TYPED_TEST(MorphOracle, SmallShapesEveryRadius) { run_small_shapes<TypeParam>(1234); }

TYPED_TEST(MorphOracle, SmallShapesBaselineVectors) {
  // Stays in force until the test ends and so covers every call made by run_small_shapes.
  test_hooks::scoped_target baseline(simd::target::baseline);
  run_small_shapes<TypeParam>(99);
}

TYPED_TEST(MorphOracle, SmallShapesEachLayout) {
  for (auto layout : {test_hooks::morph_layout::ring, test_hooks::morph_layout::bands}) {
    test_hooks::scoped_morph_layout forced(layout);
    // The seed depends on the layout, so the two layouts are run on different images.
    run_small_shapes<TypeParam>(500 + int(layout));
    if (this->HasFatalFailure()) return;
  }
}

TYPED_TEST(MorphOracle, SeveralBandsAndTiles) {
  // Wider than a tile and taller than a band, so the seams are checked.
  std::mt19937_64 rng(7);
  // The source stride leaves a gap of 13 pixels after each row.
  const int64_t w = 2100, h = 150, ss = 2113;
  for (auto layout : {test_hooks::morph_layout::ring, test_hooks::morph_layout::bands}) {
    test_hooks::scoped_morph_layout forced(layout);
    for (int64_t r : {2, 7}) {
      for (fill how : {fill::mixed, fill::zeros_nan}) {
        const auto src = random_image<TypeParam>(rng, (h - 1) * ss + w, how);
        expect_matches_oracle<TypeParam>(src, w, h, ss, r, true, true,
                                         "big r " + std::to_string(r) + " layout " +
                                             std::to_string(int(layout)));
        if (this->HasFatalFailure()) return;
      }
    }
  }
}

TYPED_TEST(MorphOracle, LargeRadiusOnATallImage) {
  std::mt19937_64 rng(11);
  // The middle row of a radius 45 disc is 91 pixels wide, more than twice the image, so it is
  // clipped on both sides. The image has 300 rows, so windows away from the ends keep their full
  // height.
  const auto src = random_image<TypeParam>(rng, 40 * 300, fill::mixed);
  expect_matches_oracle<TypeParam>(src, 40, 300, 40, 45, true, true, "r 45");
}

TEST(MorphFallback, WithoutWorkingMemoryTheResultIsTheSame) {
  std::mt19937_64 rng(5);
  const int64_t w = 61, h = 47;
  const auto src = random_image<float>(rng, w * h, fill::mixed);
  std::vector<float> want_lo(size_t(w * h)), want_hi(size_t(w * h));
  std::vector<float> got_lo(size_t(w * h)), got_hi(size_t(w * h));
  for (int64_t r : {1, 6}) {
    {
      trap_mask m;
      morph_reference::lmin_lmax<float>(w, h, src.data(), w, r, want_lo.data(), w,
                                        want_hi.data(), w);
    }
    // Allocated before the failure scope opens, so that the allocation refused and counted there
    // is the library's own.
    std::vector<int64_t> table(size_t(2 * r + 1));
    {
      test_hooks::scoped_allocation_failure fail(1);
      // An arbitrary value: the call succeeds in spite of the refused block and must leave errno
      // as it found it.
      errno = 1234;
      EXPECT_EQ(img_morph_lmin_lmax(IMG_FLOAT, w, h, src.data(), w, r, table.data(),
                                    got_lo.data(), w, got_hi.data(), w), 0);
      EXPECT_EQ(errno, 1234);  // the refused block is not reported
      // Exactly one attempt: after the refusal the call does not ask for memory again.
      EXPECT_EQ(fail.allocations_made(), 1);
    }
    // The strides equal the width, so there are no gaps and the whole arrays can be compared at
    // once.
    EXPECT_EQ(std::memcmp(got_lo.data(), want_lo.data(), got_lo.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(got_hi.data(), want_hi.data(), got_hi.size() * sizeof(float)), 0);
  }
}
