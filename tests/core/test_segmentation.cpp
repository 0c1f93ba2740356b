// Neighbour links, their traversal and segmentations, checked against the
// plain algorithms kept here as the oracle: the pixel-by-pixel link map,
// a breadth-first traversal with its own queue, and records derived from
// its list (coordinates by division, boxes by a scan).  Segmentations are
// checked on one thread and on several, whose bands of rows are joined
// at their edges: shapes that cross many band edges, join there late, or
// start in one band and come back into it from below.
#include "pixel.hpp"
#include "pixel_test_types.hpp"

#include "scratch_stack.hpp"
#include "testing.hpp"
#include "threads.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <vector>

using namespace rastix;

namespace {

// ------------------------------------------------------------- the oracle

template <class T>
bool ref_similar(T a, T b, T t) {
  // Integer differences are taken in 128 bits, where even INT64_MAX - INT64_MIN = 2^64 - 1 is
  // exact. The difference is never negative, so a negative threshold makes no pair similar.
  if constexpr (std::is_integral_v<T>) {
    if (t == 0) return a == b;
    const __int128 d = __int128(a) > __int128(b) ? __int128(a) - __int128(b)
                                                 : __int128(b) - __int128(a);
    return d <= __int128(t);
  } else {
    // For reals the zero threshold needs its own rule: two equal infinities are similar here,
    // while their difference would be NaN and fail the test below. A threshold of -0.0 also
    // compares equal to 0 and takes this path.
    if (t == 0) return a == b;
    // The difference is formed and rounded in T itself. If it or the threshold is NaN, the final
    // comparison is false.
    T d = a - b;
    d = d < 0 ? -d : d;
    return d <= t;
  }
}

// The map pixel by pixel: each pixel against its left neighbour and the
// one in the previous row.
template <class T>
std::vector<uint8_t> ref_links(const T *src, int64_t offset, int64_t stride, int64_t w, int64_t h,
                               T t) {
  // Test images contain NaN and infinities, so all calls of ref_similar below run under the guard.
  fp_trap_guard guard;
  // The filler does not survive: the first pixel of a row is cleared at the start of the row and
  // the others are stored at the end of their own step.
  std::vector<uint8_t> link(size_t(w * h), 0xEE);
  auto at = [&](int64_t x, int64_t y) { return src[offset + y * stride + x]; };
  for (int64_t y = 0; y < h; ++y) {
    // Bit 1 links a pixel to its right neighbour, 2 to the left, 4 to the next row and 8 to the
    // previous one. A link is recorded at both ends. The pixel must be cleared first, because the
    // bits are then added with OR.
    link[size_t(y * w)] = 0;
    if (y > 0 && ref_similar(at(0, y), at(0, y - 1), t)) {
      link[size_t(y * w)] |= 8;
      link[size_t((y - 1) * w)] |= 4;
    }
    // A pixel collects its left and upper bits in hb and is stored once. Its right and lower bits
    // are added later, when those neighbours take their turn, so the store cannot wipe them out.
    // For two equal pixels in a row, step x = 1 adds 1 to the first and stores 2 in the second.
    for (int64_t x = 1; x < w; ++x) {
      uint8_t hb = 0;
      if (ref_similar(at(x - 1, y), at(x, y), t)) {
        link[size_t(y * w + x - 1)] |= 1;
        hb |= 2;
      }
      if (y > 0 && ref_similar(at(x, y - 1), at(x, y), t)) {
        link[size_t((y - 1) * w + x)] |= 4;
        hb |= 8;
      }
      link[size_t(y * w + x)] = hb;
    }
  }
  return link;
}

// Breadth-first traversal with a queue of its own and a visited array.
std::vector<int64_t> ref_traverse(const std::vector<uint8_t> &link, int64_t w, int64_t h,
                                  int64_t *number) {
  // Segments follow one another in the list, each as its pixel count and then its pixel indices,
  // so the list has w * h entries plus one per segment.
  std::vector<int64_t> list;
  std::vector<bool> seen(size_t(w * h), false);
  *number = 0;
  // Start pixels are tried in ascending index, so segments are numbered by their first pixel in
  // row order. The library has to give the same numbers.
  for (int64_t i = 0; i < w * h; ++i) {
    if (seen[size_t(i)]) continue;
    ++*number;
    std::vector<int64_t> queue{i};
    seen[size_t(i)] = true;
    // Nothing is removed from the queue; k only moves along it. When k reaches the end, the queue
    // holds the whole segment in visiting order.
    for (size_t k = 0; k < queue.size(); ++k) {
      const int64_t f = queue[k];
      // Left, right, previous row, next row: this order fixes the order of the pixels inside a
      // segment, which the tests compare entry by entry.
      const struct { int bit; int64_t g; } next[] = {{2, f - 1}, {1, f + 1}, {8, f - w}, {4, f + w}};
      for (const auto &n : next) {
        // The link bit must be tested first. At the image border g can lie outside the image or in
        // another row, but no bit is set there, so seen is not read with that index.
        if ((link[size_t(f)] & n.bit) && !seen[size_t(n.g)]) {
          // Marked when queued and not when visited; otherwise a pixel reached from two sides
          // would enter the queue twice.
          seen[size_t(n.g)] = true;
          queue.push_back(n.g);
        }
      }
    }
    list.push_back(int64_t(queue.size()));
    list.insert(list.end(), queue.begin(), queue.end());
  }
  return list;
}

// What the oracle knows of one segment: its size, its inclusive bounding box, and its pixels in
// traversal order with their link bits.
struct ref_segment {
  int64_t count, xmin, xmax, ymin, ymax;
  std::vector<img_segment_pixel_t> pixels;
};

std::vector<ref_segment> ref_segments(const std::vector<uint8_t> &link, int64_t w, int64_t h) {
  int64_t number;
  const std::vector<int64_t> list = ref_traverse(link, w, h, &number);
  std::vector<ref_segment> segs;
  // The loop header does not advance k; the body does, first past the count and then past each
  // pixel, and so lands on the count of the next segment.
  for (size_t k = 0; k < list.size();) {
    ref_segment s;
    s.count = list[k++];
    for (int64_t j = 0; j < s.count; ++j, ++k) {
      const int64_t i = list[k];
      // The index splits into column i % w and row i / w: with w = 8, index 60 is column 4, row 7.
      s.pixels.push_back({uint16_t(link[size_t(i)]), int16_t(i % w), int16_t(i / w)});
    }
    // A segment contains at least its start pixel, so pixels[0] exists and can start the box.
    s.xmin = s.xmax = s.pixels[0].x;
    s.ymin = s.ymax = s.pixels[0].y;
    for (const auto &p : s.pixels) {
      s.xmin = std::min<int64_t>(s.xmin, p.x);
      s.xmax = std::max<int64_t>(s.xmax, p.x);
      s.ymin = std::min<int64_t>(s.ymin, p.y);
      s.ymax = std::max<int64_t>(s.ymax, p.y);
    }
    segs.push_back(s);
  }
  return segs;
}

// The accessors of SEG against WANT: every field one at a time and all at
// once, and the pixels of every segment.
void expect_accessors_match(const img_segmentation_t *seg, const std::vector<ref_segment> &want) {
  const int64_t n = int64_t(want.size());
  // Checked first and fatally, because the buffer sizes and loops below rely on both sides having
  // n segments.
  ASSERT_EQ(img_segmentation_get_number(seg), n);
  using one = int64_t (*)(const img_segmentation_t *, int64_t);
  using all = int (*)(const img_segmentation_t *, int64_t *, int64_t);
  // Each row joins the accessor for one segment, the accessor for all segments and the function
  // that takes the expected value from the oracle. The box limits are inclusive, hence the + 1 in
  // width and height.
  const struct { one get; all gets; int64_t (*value)(const ref_segment &); } fields[] = {
      {img_segmentation_get_count, img_segmentation_get_counts, [](const ref_segment &r) { return r.count; }},
      {img_segmentation_get_xmin, img_segmentation_get_xmins, [](const ref_segment &r) { return r.xmin; }},
      {img_segmentation_get_xmax, img_segmentation_get_xmaxs, [](const ref_segment &r) { return r.xmax; }},
      {img_segmentation_get_ymin, img_segmentation_get_ymins, [](const ref_segment &r) { return r.ymin; }},
      {img_segmentation_get_ymax, img_segmentation_get_ymaxs, [](const ref_segment &r) { return r.ymax; }},
      {img_segmentation_get_width, img_segmentation_get_widths,
       [](const ref_segment &r) { return r.xmax - r.xmin + 1; }},
      {img_segmentation_get_height, img_segmentation_get_heights,
       [](const ref_segment &r) { return r.ymax - r.ymin + 1; }}};
  // The static_cast matters: written as size_t(n), the line would declare a function with a
  // parameter n instead of a vector.
  std::vector<int64_t> values(static_cast<size_t>(n));
  for (const auto &f : fields) {
    ASSERT_EQ(f.gets(seg, values.data(), n), 0);
    for (int64_t k = 0; k < n; ++k) {
      ASSERT_EQ(values[size_t(k)], f.value(want[size_t(k)])) << "segment " << k;
      ASSERT_EQ(f.get(seg, k), values[size_t(k)]);
    }
  }
  std::vector<double> xcens(static_cast<size_t>(n)), ycens(static_cast<size_t>(n));
  ASSERT_EQ(img_segmentation_get_xcens(seg, xcens.data(), n), 0);
  ASSERT_EQ(img_segmentation_get_ycens(seg, ycens.data(), n), 0);
  for (int64_t k = 0; k < n; ++k) {
    const ref_segment &r = want[size_t(k)];
    // This is the centre of the bounding box, not the mean of the pixels: columns 1 to 2 give 1.5.
    // The sums are small and halving is exact in binary, so testing for equality is sound.
    ASSERT_EQ(xcens[size_t(k)], double(r.xmin + r.xmax) * 0.5);
    ASSERT_EQ(ycens[size_t(k)], double(r.ymin + r.ymax) * 0.5);
    ASSERT_EQ(img_segmentation_get_xcen(seg, k), xcens[size_t(k)]);
    ASSERT_EQ(img_segmentation_get_ycen(seg, k), ycens[size_t(k)]);
    std::vector<int64_t> x(size_t(r.count)), y(size_t(r.count)), l(size_t(r.count));
    ASSERT_EQ(img_segmentation_get_x(seg, k, x.data(), r.count), 0);
    ASSERT_EQ(img_segmentation_get_y(seg, k, y.data(), r.count), 0);
    ASSERT_EQ(img_segmentation_get_link(seg, k, l.data(), r.count), 0);
    // Column, row and link come from three separate calls, and all three must follow the traversal
    // order of the oracle.
    for (size_t i = 0; i < size_t(r.count); ++i) {
      ASSERT_EQ(x[i], r.pixels[i].x) << "segment " << k << " pixel " << i;
      ASSERT_EQ(y[i], r.pixels[i].y);
      ASSERT_EQ(l[i], r.pixels[i].link);
    }
  }
}

// SEG against WANT: the header, the accessors, then the segment records,
// which are made on request only.
void expect_matches(img_segmentation_t *seg, const std::vector<ref_segment> &want, int64_t w,
                    int64_t h) {
  ASSERT_NE(seg, nullptr);
  // A new segmentation starts with a count of 0, not 1: its creator holds no counted reference.
  EXPECT_EQ(seg->nrefs, 0);
  EXPECT_EQ(seg->image_width, w);
  EXPECT_EQ(seg->image_height, h);
  ASSERT_EQ(seg->number, int64_t(want.size()));
  // Tested before the accessors are called, which therefore have to work without the records.
  EXPECT_EQ(seg->segments, nullptr);
  expect_accessors_match(seg, want);
  // A failed ASSERT in the helper leaves only the helper. Without this check the loops below would
  // go on with a segmentation already known to be wrong.
  if (::testing::Test::HasFatalFailure()) return;
  const img_segment_t *records = img_segmentation_get_records(seg);
  ASSERT_NE(records, nullptr);
  EXPECT_EQ(seg->segments, records);
  EXPECT_EQ(img_segmentation_get_records(seg), records);  // made once
  // Runs along the shared pixel array: the pixels of segment k must begin exactly where those of
  // segment k - 1 end.
  const img_segment_pixel_t *next = seg->pixels;
  for (size_t k = 0; k < want.size(); ++k) {
    const img_segment_t &s = records[k];
    const ref_segment &r = want[k];
    // Fatal because the pixel loop below runs to s.count and indexes the oracle's pixels with it.
    ASSERT_EQ(s.count, r.count) << "segment " << k;
    EXPECT_EQ(s.pixels, next);
    next += s.count;
    EXPECT_EQ(s.level, 0);
    EXPECT_EQ(s.users, 0);
    EXPECT_EQ(s.outgoing, nullptr);
    EXPECT_EQ(s.xmin, r.xmin);
    EXPECT_EQ(s.xmax, r.xmax);
    EXPECT_EQ(s.ymin, r.ymin);
    EXPECT_EQ(s.ymax, r.ymax);
    EXPECT_EQ(s.width, r.xmax - r.xmin + 1);
    EXPECT_EQ(s.height, r.ymax - r.ymin + 1);
    EXPECT_EQ(s.xcen, double(r.xmin + r.xmax) * 0.5);
    EXPECT_EQ(s.ycen, double(r.ymin + r.ymax) * 0.5);
    for (int64_t i = 0; i < s.count; ++i) {
      ASSERT_EQ(s.pixels[i].link, r.pixels[size_t(i)].link) << "segment " << k << " pixel " << i;
      ASSERT_EQ(s.pixels[i].x, r.pixels[size_t(i)].x);
      ASSERT_EQ(s.pixels[i].y, r.pixels[size_t(i)].y);
    }
  }
}

// ---------------------------------------------------------- the fixtures

template <class T>
int build(const T *src, int64_t so, int64_t ss, uint8_t *l, int64_t lo, int64_t ls, int64_t w,
          int64_t h, T t) {
  // Picks the entry point that belongs to T. The branches for other types are discarded at compile
  // time, so each pointer meets only the function for its own type. A type added to the test list
  // needs a branch here too.
  if constexpr (std::is_same_v<T, int8_t>) return build_links_i8(src, so, ss, l, lo, ls, w, h, t);
  if constexpr (std::is_same_v<T, uint8_t>) return build_links_u8(src, so, ss, l, lo, ls, w, h, t);
  if constexpr (std::is_same_v<T, int16_t>) return build_links_i16(src, so, ss, l, lo, ls, w, h, t);
  if constexpr (std::is_same_v<T, uint16_t>) return build_links_u16(src, so, ss, l, lo, ls, w, h, t);
  if constexpr (std::is_same_v<T, int32_t>) return build_links_i32(src, so, ss, l, lo, ls, w, h, t);
  if constexpr (std::is_same_v<T, uint32_t>) return build_links_u32(src, so, ss, l, lo, ls, w, h, t);
  if constexpr (std::is_same_v<T, int64_t>) return build_links_i64(src, so, ss, l, lo, ls, w, h, t);
  if constexpr (std::is_same_v<T, uint64_t>) return build_links_u64(src, so, ss, l, lo, ls, w, h, t);
  if constexpr (std::is_same_v<T, float>) return build_links_f(src, so, ss, l, lo, ls, w, h, t);
  if constexpr (std::is_same_v<T, double>) return build_links_d(src, so, ss, l, lo, ls, w, h, t);
}

// Values drawn from a small palette around the type's extremes and zero,
// so that equal and near neighbours are common and differences overflow.
template <class T>
std::vector<T> palette() {
  using L = std::numeric_limits<T>;
  // The order matters: random_image uses only the first few entries. A palette of 2 draws from 0
  // and 1, a palette of 3 adds 2, and the extremes start at the fifth entry.
  std::vector<T> p{T(0), T(1), T(2), T(5), L::max(), T(L::max() - 1), L::lowest(),
                   T(L::lowest() + 1)};
  if constexpr (std::is_signed_v<T>) p.insert(p.end(), {T(-1), T(-3)});
  if constexpr (std::is_floating_point_v<T>) {
    p.insert(p.end(), {T(-0.0), L::quiet_NaN(), L::infinity(), -L::infinity(), T(0.5),
                       L::denorm_min(), T(1e-30)});
  }
  return p;
}

template <class T>
std::vector<T> thresholds() {
  using L = std::numeric_limits<T>;
  // With these and the extremes of the palette, differences land below, on and above the
  // threshold, and some do not fit in T.
  std::vector<T> t{T(0), T(1), T(3), L::max(), T(L::max() / 2)};
  // No absolute difference is less than or equal to a negative threshold, so these must give a map
  // without links.
  if constexpr (std::is_signed_v<T>) t.insert(t.end(), {T(-1), L::lowest()});
  if constexpr (std::is_floating_point_v<T>) {
    // A NaN threshold links nothing. An infinite one links any pair whose difference is not NaN,
    // even when the difference itself overflows to infinity.
    t.insert(t.end(), {T(-0.0), T(0.5), L::quiet_NaN(), L::infinity()});
  }
  return t;
}

template <class T>
std::vector<T> random_image(std::mt19937_64 &rng, int64_t n, int palette_size) {
  const std::vector<T> p = palette<T>();
  // The size is capped at the length of the palette, so a request for 20 or 30 simply means all of
  // its values.
  std::uniform_int_distribution<size_t> pick(0, std::min<size_t>(p.size(), size_t(palette_size)) - 1);
  std::vector<T> img(static_cast<size_t>(n));
  for (auto &v : img) v = p[pick(rng)];
  return img;
}

// Without state of its own; it runs each typed test once for every type in scalar_test_types.
template <class T>
class TypedLinks : public ::testing::Test {};
TYPED_TEST_SUITE(TypedLinks, scalar_test_types);

}  // namespace

// ------------------------------------------------------------- link maps

TYPED_TEST(TypedLinks, MatchTheOracleOnSubImages) {
  using T = TypeParam;
  std::mt19937_64 rng(42);
  const struct { int64_t w, h; } sizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {17, 5}, {33, 9}};
  for (const auto &sz : sizes) {
    for (int pal : {2, 3, 20}) {
      // Offsets and strides all differ between source and map, so using one in place of the other
      // shifts the result and shows up. For width 2 the source stride is 5 and the map stride 4.
      const int64_t ss = sz.w + 3, so = 4, ls = sz.w + 2, lo = 5;
      const std::vector<T> src = random_image<T>(rng, so + ss * sz.h, pal);
      for (T t : thresholds<T>()) {
        // A link map uses the bits 1, 2, 4 and 8, at most 15 together, so 0xFF cannot be mistaken
        // for a result.
        std::vector<uint8_t> link(size_t(lo + ls * sz.h), 0xFF);
        ASSERT_EQ(build<T>(src.data(), so, ss, link.data(), lo, ls, sz.w, sz.h, t), 0);
        const std::vector<uint8_t> want = ref_links<T>(src.data(), so, ss, sz.w, sz.h, t);
        // Walks the whole buffer and not just the rectangle, so the bytes before the offset and in
        // the gaps between rows are checked as well.
        for (int64_t i = 0; i < lo + ls * sz.h; ++i) {
          const int64_t x = (i - lo) % ls, y = (i - lo) / ls;
          // The test i < lo must be there on its own: before the offset the remainder is zero or
          // negative and would pass for a column inside the rectangle.
          if (i < lo || x >= sz.w) {
            ASSERT_EQ(link[size_t(i)], 0xFF) << "outside the rectangle";
          } else {
            // The oracle's map has no offset and no gaps, hence the index y * w + x.
            ASSERT_EQ(link[size_t(i)], want[size_t(y * sz.w + x)])
                << sz.w << "x" << sz.h << " threshold " << double(t) << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

TYPED_TEST(TypedLinks, ChecksInOrderAndNothingWritten) {
  using T = TypeParam;
  T src[4] = {};
  uint8_t link[4] = {9, 9, 9, 9};
  errno = 0;
  EXPECT_EQ(build<T>(nullptr, 0, 2, link, 0, 2, 2, 2, T(0)), -1);
  EXPECT_EQ(errno, EFAULT);
  errno = 0;
  // The map stride 1 is also too small for width 2. EFAULT rather than EINVAL shows that the
  // pointer is looked at first.
  EXPECT_EQ(build<T>(src, 0, 2, nullptr, 0, 1, 2, 2, T(0)), -1);  // pointers before strides
  EXPECT_EQ(errno, EFAULT);
  // One fault per row: source stride below the width, map stride below the width, negative height,
  // negative width.
  const struct { int64_t ss, ls, w, h; } bad[] = {{1, 2, 2, 2}, {2, 1, 2, 2}, {2, 2, 2, -1},
                                                 {2, 2, -1, 2}};
  for (const auto &c : bad) {
    errno = 0;
    EXPECT_EQ(build<T>(src, 0, c.ss, link, 0, c.ls, c.w, c.h, T(0)), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  errno = 0;
  // A zero size also returns -1. errno is not reset between the two calls, so the one check after
  // them covers both.
  EXPECT_EQ(build<T>(src, 0, 2, link, 0, 2, 0, 2, T(0)), -1);
  EXPECT_EQ(build<T>(src, 0, 2, link, 0, 2, 2, 0, T(0)), -1);
  EXPECT_EQ(errno, 0);  // a zero size leaves errno alone
  for (uint8_t b : link) EXPECT_EQ(b, 9);
}

TEST(Links, ThresholdIsInclusive) {
  const uint8_t row[3] = {5, 6, 8};
  uint8_t link[3];
  // Bit values: 1 right, 2 left, 4 next row, 8 previous row. With threshold 1 the step from 5 to 6
  // is linked and the step from 6 to 8, a difference of 2, is not.
  ASSERT_EQ(build_links_u8(row, 0, 3, link, 0, 3, 3, 1, 1), 0);
  EXPECT_EQ(link[0], 1);  // 5-6 linked
  EXPECT_EQ(link[1], 2);  // 6-8 not
  EXPECT_EQ(link[2], 0);
  ASSERT_EQ(build_links_u8(row, 0, 3, link, 0, 3, 3, 1, 2), 0);
  // With threshold 2 both steps are linked, so the middle pixel has left and right together: 2 + 1
  // = 3.
  EXPECT_EQ(link[1], 3);
  const uint8_t column[3] = {5, 6, 8};  // width 1: vertical links only
  ASSERT_EQ(build_links_u8(column, 0, 1, link, 0, 1, 1, 3, 1), 0);
  EXPECT_EQ(link[0], 4);
  EXPECT_EQ(link[1], 8);
  EXPECT_EQ(link[2], 0);
}

TEST(Links, ExactIntegerDifferences) {
  const int32_t ends[2] = {INT32_MIN, INT32_MAX};
  uint8_t link[2];
  // In 32 bits the difference would wrap to -1, whose absolute value 1 is far below the threshold,
  // and the two ends would be linked by mistake.
  ASSERT_EQ(build_links_i32(ends, 0, 2, link, 0, 2, 2, 1, INT32_MAX), 0);
  EXPECT_EQ(link[0], 0);  // the difference is 2^32 - 1
  const uint64_t uends[2] = {0, UINT64_MAX};
  // The largest difference there is, equal to the threshold: linked, because the threshold is
  // inclusive.
  ASSERT_EQ(build_links_u64(uends, 0, 2, link, 0, 2, 2, 1, UINT64_MAX), 0);
  EXPECT_EQ(link[0], 1);
  const int64_t iends[2] = {INT64_MIN, INT64_MAX};
  // The 64-bit form of the first case: the difference 2^64 - 1 exceeds the threshold but would
  // wrap to -1.
  ASSERT_EQ(build_links_i64(iends, 0, 2, link, 0, 2, 2, 1, INT64_MAX), 0);
  EXPECT_EQ(link[0], 0);
}

TEST(Links, RealSpecialValues) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  const float row[4] = {inf, inf, nan, nan};
  uint8_t link[4];
  // Threshold 0 goes by equality, which holds for the two infinities and fails for the two NaNs.
  ASSERT_EQ(build_links_f(row, 0, 4, link, 0, 4, 4, 1, 0.0f), 0);
  EXPECT_EQ(link[0], 1);  // equal infinities, zero threshold
  EXPECT_EQ(link[2], 0);  // NaN is never linked
  EXPECT_EQ(link[3], 0);
  // Any other threshold goes by the difference, so the same two infinities lose their link
  // although the threshold has grown.
  ASSERT_EQ(build_links_f(row, 0, 4, link, 0, 4, 4, 1, inf), 0);
  EXPECT_EQ(link[0], 0);  // inf - inf is NaN
  const double d[2] = {1.0, 1.0};
  // Even equal pixels stay apart: the difference is 0, but a comparison with NaN is false.
  ASSERT_EQ(build_links_d(d, 0, 2, link, 0, 2, 2, 1, std::nan("")), 0);
  EXPECT_EQ(link[0], 0);
  ASSERT_EQ(build_links_d(d, 0, 2, link, 0, 2, 2, 1, -0.0), 0);
  EXPECT_EQ(link[0], 1);  // -0 is a zero threshold
}

// -------------------------------------------------------------- traversal

TEST(SegmentFromLinks, NoLinksAndAllLinked) {
  std::vector<uint8_t> none(6, 0);
  // Room for the worst case, in which every pixel is a segment of its own and takes two entries, a
  // count and an index: 2 * 3 * 2 = 12.
  std::vector<int64_t> list(12, -7);
  EXPECT_EQ(img_segment_from_links(none.data(), 3, 2, list.data()), 6);
  EXPECT_EQ(list, (std::vector<int64_t>{1, 0, 1, 1, 1, 2, 1, 3, 1, 4, 1, 5}));
  // The traversal marks visited pixels in the map itself by setting bit 16. A map can therefore be
  // traversed only once, and anything that needs the original bits has to read them before.
  for (uint8_t b : none) EXPECT_EQ(b, 16);
  // Each pixel of the 2 x 2 square is linked to both its neighbours: pixel 0 to the right and
  // below, pixel 1 to the left and below, and so on.
  std::vector<uint8_t> square = {1 | 4, 2 | 4, 1 | 8, 2 | 8};
  EXPECT_EQ(img_segment_from_links(square.data(), 2, 2, list.data()), 1);
  // Only five entries belong to this call, the count and four indices; the rest of the list is
  // left from the call before.
  EXPECT_EQ(std::vector<int64_t>(list.begin(), list.begin() + 5),
            (std::vector<int64_t>{4, 0, 1, 2, 3}));
  EXPECT_EQ(img_segment_from_links(square.data(), 0, 2, list.data()), 0);
}

TEST(SegmentFromLinks, MatchesTheOracle) {
  std::mt19937_64 rng(7);
  for (int64_t w : {1, 3, 16, 41}) {
    for (int64_t h : {1, 2, 13, 30}) {
      for (int pal : {2, 3, 5}) {
        const std::vector<uint8_t> img = random_image<uint8_t>(rng, w * h, pal);
        std::vector<uint8_t> link(size_t(w * h));
        ASSERT_EQ(build_links_u8(img.data(), 0, w, link.data(), 0, w, w, h, 0), 0);
        int64_t want_number;
        // The oracle has to go first, while the map still has its plain link bits.
        const std::vector<int64_t> want = ref_traverse(link, w, h, &want_number);
        std::vector<int64_t> list(size_t(2 * w * h), -1);
        EXPECT_EQ(img_segment_from_links(link.data(), w, h, list.data()), want_number);
        // The list is allocated for the worst case, so its unused tail is cut off. If the library
        // had written fewer entries than expected, the filler -1 would remain and fail the
        // comparison.
        list.resize(want.size());
        EXPECT_EQ(list, want) << w << "x" << h;
      }
    }
  }
}

// ----------------------------------------------------------- construction

namespace {
// Shortens the constructor call for the tests. A negative stride, the default, stands for rows
// without gaps. The caller owns the result and has to unlink it.
template <class T>
img_segmentation_t *segment(const std::vector<T> &img, int64_t w, int64_t h, double t,
                            int64_t offset = 0, int64_t stride = -1) {
  return img_segmentation_new(img.data(), pixel_code<T>::value, offset, w, h,
                              stride < 0 ? w : stride, t);
}
}  // namespace

TYPED_TEST(TypedLinks, SegmentationMatchesTheOracle) {
  using T = TypeParam;
  std::mt19937_64 rng(1234);
  const struct { int64_t w, h; } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {23, 17}, {64, 40}};
  for (const auto &sz : sizes) {
    for (int pal : {2, 4, 30}) {
      // One unused pixel after each row and two before the first, so the constructor has to apply
      // both the stride and the offset.
      const int64_t stride = sz.w + 1, offset = 2;
      const std::vector<T> img = random_image<T>(rng, offset + stride * sz.h, pal);
      for (double t : {0.0, 1.0, 2.5, -1.0, 1e300}) {
        img_segmentation_t *seg = segment(img, sz.w, sz.h, t, offset, stride);
        T tt;
        // The threshold is given as a double but applied in the type of the image. Copying it as a
        // 1 x 1 image gives the oracle the value that an image copy would produce, fractions and
        // range included.
        img_copy(1, 1, &t, IMG_DOUBLE, 0, 1, &tt, pixel_code<T>::value, 0, 1);
        const std::vector<uint8_t> link = ref_links<T>(img.data(), offset, stride, sz.w, sz.h, tt);
        expect_matches(seg, ref_segments(link, sz.w, sz.h), sz.w, sz.h);
        // Released before the assertion below, so a failing case does not leave the segmentation
        // behind as well.
        img_segmentation_unlink(seg);
        // expect_matches also uses non-fatal checks, which let the loops continue. This stops at
        // the first bad combination and names it.
        ASSERT_FALSE(::testing::Test::HasFailure()) << sz.w << "x" << sz.h << " threshold " << t;
      }
    }
  }
}

namespace {

// Shapes of value 1 on 0 that cross band edges many times: a comb whose
// teeth join only along the bottom row (one segment that every band
// cuts into pieces, the pieces of its first band joined last), a
// serpentine one column wide, nested U shapes, a spiral, a checkerboard
// (nothing linked) and a uniform field (one segment).
std::vector<uint8_t> shape(int which, int64_t w, int64_t h) {
  std::vector<uint8_t> img(size_t(w * h), 0);
  // Points outside the image are ignored, so the figures below may overshoot on small or narrow
  // images without checks of their own.
  auto set = [&](int64_t x, int64_t y) {
    if (x >= 0 && x < w && y >= 0 && y < h) img[size_t(y * w + x)] = 1;
  };
  switch (which) {
    case 0:  // comb
      // Teeth stand on the even columns with an empty column between them, so above the bottom row
      // no tooth touches another.
      for (int64_t x = 0; x < w; x += 2)
        for (int64_t y = 0; y < h; ++y) set(x, y);
      for (int64_t x = 0; x < w; ++x) set(x, h - 1);
      break;
    case 1:  // serpentine, down and up columns joined at alternate ends
      // The bridge to the next column lies at the bottom after column 0, at the top after column
      // 2, at the bottom again after column 4.
      for (int64_t x = 0; x < w; x += 2) {
        for (int64_t y = 0; y < h; ++y) set(x, y);
        set(x + 1, (x / 2) % 2 == 0 ? h - 1 : 0);
      }
      break;
    case 2:  // nested U shapes open at the top
      // Each U starts two pixels further in and ends two rows higher, which leaves a gap one pixel
      // wide between neighbouring shapes.
      for (int64_t d = 0; 2 * d < std::min(w, h); d += 2)
        for (int64_t y = 0; y < h - d; ++y) {
          set(d, y);
          set(w - 1 - d, y);
          if (y == h - 1 - d)
            for (int64_t x = d; x < w - d; ++x) set(x, y);
        }
      break;
    case 3: {  // square spiral inwards
      // The corners of the current ring, all inclusive; each round draws one ring and then moves
      // them inwards.
      int64_t x0 = 0, y0 = 0, x1 = w - 1, y1 = h - 1;
      while (x0 <= x1 && y0 <= y1) {
        for (int64_t x = x0; x <= x1; ++x) set(x, y0);
        for (int64_t y = y0; y <= y1; ++y) set(x1, y);
        for (int64_t x = x0; x <= x1; ++x) set(x, y1);
        // The left side starts two rows below the top and leaves (x0, y0 + 1) empty. With that
        // gap, and the extra pixel at (x0 + 1, y0 + 2) leading to the next ring's corner (x0 + 2,
        // y0 + 2), the rings form one spiral instead of closed squares.
        for (int64_t y = y0 + 2; y <= y1; ++y) set(x0, y);
        set(x0 + 1, y0 + 2);
        // Steps of two keep one empty line between rings, apart from the connecting pixel.
        x0 += 2, y0 += 2, x1 -= 2, y1 -= 2;
      }
      break;
    }
    case 4:  // checkerboard
      // Odd rows start one column later, so each pixel differs from all its direct neighbours.
      for (int64_t y = 0; y < h; ++y)
        for (int64_t x = (y & 1); x < w; x += 2) set(x, y);
      break;
    default:  // uniform
      break;
  }
  return img;
}

// Cases 0 to 4 and the uniform field of the default branch. A shape added to the switch needs a
// larger count, or it is never run.
constexpr int shape_count = 6;

// Runs BODY on 1, 2, 3, 7 and 15 threads, with bands as thin as one row.
template <class Body>
void for_thread_counts(Body &&body) {
  // Both objects are made before the loop and outlive it, so they cover every call of BODY.
  test_hooks::scoped_fine_parts fine;
  test_hooks::scoped_thread_count keep;
  for (int threads : {1, 2, 3, 7, 15}) {
    img_set_threads(threads);
    body(threads);
    // An ASSERT inside BODY leaves only that function, so the loop has to look for the failure
    // itself.
    if (::testing::Test::HasFatalFailure()) break;
  }
}

}  // namespace

TYPED_TEST(TypedLinks, SegmentationOnThreadsMatchesTheOracle) {
  using T = TypeParam;
  std::mt19937_64 rng(99);
  // The first two sizes are a single column, with rows only one pixel wide, and a single row,
  // which offers no second row to cut at.
  const struct { int64_t w, h; } sizes[] = {{1, 37}, {37, 1}, {13, 11}, {29, 23}, {101, 67}};
  for (const auto &sz : sizes) {
    for (int pal : {2, 3, 30}) {
      const std::vector<T> img = random_image<T>(rng, sz.w * sz.h, pal);
      for (double t : {0.0, 1.0}) {
        T tt;
        img_copy(1, 1, &t, IMG_DOUBLE, 0, 1, &tt, pixel_code<T>::value, 0, 1);
        // Computed once per image and used for every thread count: the numbering of segments and
        // the order of their pixels must not depend on how the rows were divided.
        const std::vector<ref_segment> want =
            ref_segments(ref_links<T>(img.data(), 0, sz.w, sz.w, sz.h, tt), sz.w, sz.h);
        for_thread_counts([&](int threads) {
          img_segmentation_t *seg = segment(img, sz.w, sz.h, t);
          expect_matches(seg, want, sz.w, sz.h);
          img_segmentation_unlink(seg);
          ASSERT_FALSE(::testing::Test::HasFailure())
              << sz.w << "x" << sz.h << " palette " << pal << " on " << threads << " threads";
        });
      }
    }
  }
}

TEST(Segmentation, ShapesAcrossBandsMatchTheOracle) {
  for (int which = 0; which < shape_count; ++which) {
    // Tall, flat, narrow and square sizes, so that the same figure is cut by the band edges in
    // different places.
    for (const auto &sz : {std::pair<int64_t, int64_t>{31, 29}, {8, 45}, {45, 8}, {2, 30}, {64, 64}}) {
      const int64_t w = sz.first, h = sz.second;
      const std::vector<uint8_t> img = shape(which, w, h);
      const std::vector<ref_segment> want =
          ref_segments(ref_links<uint8_t>(img.data(), 0, w, w, h, 0), w, h);
      for_thread_counts([&](int threads) {
        img_segmentation_t *seg = segment(img, w, h, 0);
        expect_matches(seg, want, w, h);
        img_segmentation_unlink(seg);
        ASSERT_FALSE(::testing::Test::HasFailure())
            << "shape " << which << " " << w << "x" << h << " on " << threads << " threads";
      });
    }
  }
}

TEST(Segmentation, RecordsMadeOnRequest) {
  const std::vector<uint8_t> img = shape(2, 9, 7);
  img_segmentation_t *seg = segment(img, 9, 7, 0);
  ASSERT_NE(seg, nullptr);
  EXPECT_EQ(seg->segments, nullptr);
  {
    // Only the request for the records falls into this scope; the segmentation itself was built
    // before it.
    test_hooks::scoped_allocation_failure fail(1);
    errno = 0;
    EXPECT_EQ(img_segmentation_get_records(seg), nullptr);
    EXPECT_EQ(errno, ENOMEM);
  }
  // A failed request leaves the segmentation as it was, and the next one can succeed.
  EXPECT_EQ(seg->segments, nullptr);
  img_segment_t *records = img_segmentation_get_records(seg);
  ASSERT_NE(records, nullptr);
  EXPECT_EQ(records[0].pixels, seg->pixels);
  // Every pixel belongs to some segment, the background included, so the last run ends after all 9
  // * 7 = 63 pixels.
  EXPECT_EQ(records[seg->number - 1].pixels + records[seg->number - 1].count, seg->pixels + 63);
  errno = 0;
  EXPECT_EQ(img_segmentation_get_records(nullptr), nullptr);
  EXPECT_EQ(errno, EFAULT);
  img_segmentation_unlink(seg);  // the records go with it
}

TEST(Segmentation, SmallCases) {
  const std::vector<double> uniform(12, 3.25);
  img_segmentation_t *seg = segment(uniform, 4, 3, 0);
  ASSERT_NE(seg, nullptr);
  ASSERT_EQ(seg->number, 1);
  EXPECT_EQ(img_segmentation_get_count(seg, 0), 12);
  // The columns run from 0 to 3 and the rows from 0 to 2, which puts the centre at 1.5 and 1.0.
  EXPECT_EQ(img_segmentation_get_xcen(seg, 0), 1.5);
  EXPECT_EQ(img_segmentation_get_ycen(seg, 0), 1.0);
  EXPECT_EQ(img_segmentation_get_width(seg, 0), 4);
  EXPECT_EQ(img_segmentation_get_height(seg, 0), 3);
  img_segmentation_unlink(seg);

  const std::vector<int16_t> row = {1, 2, 1};
  seg = segment(row, 3, 1, 0);
  ASSERT_EQ(seg->number, 3);
  // The two pixels of value 1 do not touch and stay separate segments; numbers follow the position
  // in the row.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(img_segmentation_get_xmin(seg, k), k);
  img_segmentation_unlink(seg);
  // With threshold 1 each pixel is linked to the next, and one chain of links makes one segment.
  seg = segment(row, 3, 1, 1);
  EXPECT_EQ(seg->number, 1);
  img_segmentation_unlink(seg);

  std::vector<uint8_t> dot(8 * 10, 0);
  dot[7 * 8 + 4] = 1;
  seg = segment(dot, 8, 10, 0);
  ASSERT_EQ(seg->number, 2);  // the background, then the dot
  // Refers into the records owned by the segmentation, so it is valid only until the unlink below.
  // The number is asserted first because index 1 must exist.
  const img_segment_t &s = img_segmentation_get_records(seg)[1];
  EXPECT_EQ(s.xcen, 4.0);
  EXPECT_EQ(s.ycen, 7.0);
  EXPECT_EQ(s.width, 1);
  EXPECT_EQ(s.height, 1);
  int64_t x[2] = {-1, -1}, y = -1, l = -1;
  EXPECT_EQ(img_segmentation_get_x(seg, 1, x, 1), 0);
  EXPECT_EQ(x[0], 4);
  EXPECT_EQ(img_segmentation_get_y(seg, 1, &y, 1), 0);
  EXPECT_EQ(y, 7);
  // The dot differs from its neighbours on all sides and has no links.
  EXPECT_EQ(img_segmentation_get_link(seg, 1, &l, 1), 0);
  EXPECT_EQ(l, 0);
  errno = 0;
  x[0] = -1;
  // The length must equal the pixel count of the segment. Offering room for 2 where there is 1 is
  // refused, and the array keeps its value.
  EXPECT_EQ(img_segmentation_get_x(seg, 1, x, 2), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(x[0], -1);
  img_segmentation_unlink(seg);
}

TEST(Segmentation, ThresholdConvertedLikeACopy) {
  const std::vector<uint8_t> row = {5, 6, 8};
  // The threshold ends up as 1, which links 5 and 6 but not 6 and 8. Taken as 257 it would link
  // all three.
  img_segmentation_t *seg = segment(row, 3, 1, 257.9);  // int32 257, low byte 1
  ASSERT_NE(seg, nullptr);
  EXPECT_EQ(seg->number, 2);
  img_segmentation_unlink(seg);
  const std::vector<float> real = {0.0f, 0.1f};
  // The single 0.1f is slightly larger than the double 0.1. Compared with the unrounded threshold,
  // the difference would be too big and the pixels would stay apart.
  seg = segment(real, 2, 1, 0.1);  // rounded to the single 0.1f
  EXPECT_EQ(seg->number, 1);
  img_segmentation_unlink(seg);
  const std::vector<uint64_t> big = {0, uint64_t(1) << 63};
  // 2^63 fits in uint64 but not in int64, so the conversion must not go through the signed type.
  // The difference equals the threshold and is linked.
  seg = segment(big, 2, 1, 9223372036854775808.0);
  EXPECT_EQ(seg->number, 1);
  img_segmentation_unlink(seg);
}

TEST(Segmentation, Refusals) {
  // Sixteen pixels are far fewer than some cases below claim, so those must be refused before any
  // pixel is read.
  const std::vector<uint8_t> img(16, 0);
  // The case -4 x -4 has a positive product, so testing the product alone would let it through. A
  // side of 32768 gets a code of its own, EOVERFLOW, because the pixel records hold coordinates in
  // 16 signed bits.
  const struct { int type; int64_t w, h, stride; int code; } bad[] = {
      {IMG_COMPLEX_FLOAT, 4, 4, 4, EINVAL}, {IMG_COMPLEX_DOUBLE, 4, 4, 4, EINVAL},
      {IMG_RGB, 4, 4, 4, EINVAL},           {IMG_RGBA, 4, 4, 4, EINVAL},
      {0, 4, 4, 4, EINVAL},                 {15, 4, 4, 4, EINVAL},
      {IMG_UINT8, 0, 4, 4, EINVAL},         {IMG_UINT8, 4, 0, 4, EINVAL},
      {IMG_UINT8, -4, -4, 4, EINVAL},       {IMG_UINT8, 4, 4, 3, EINVAL},
      {IMG_UINT8, 32768, 1, 32768, EOVERFLOW}, {IMG_UINT8, 1, 32768, 1, EOVERFLOW}};
  for (const auto &c : bad) {
    errno = 0;
    EXPECT_EQ(img_segmentation_new(img.data(), c.type, 0, c.w, c.h, c.stride, 0), nullptr);
    EXPECT_EQ(errno, c.code) << "type " << c.type << " " << c.w << "x" << c.h;
    // A refused call must leave no entry on the scratch stack.
    EXPECT_EQ(itemstack_get_number(stack), 0);
  }
  errno = 0;
  EXPECT_EQ(img_segmentation_new(nullptr, IMG_UINT8, 0, 4, 4, 4, 0), nullptr);
  EXPECT_EQ(errno, EFAULT);
}

TEST(Segmentation, LargestImageKeepsItsCoordinates) {
  // The longest side that is accepted. The single 1 at the end puts a segment on column 32766, and
  // the zeros before it end at 32765.
  std::vector<uint8_t> row(32767, 0);
  row.back() = 1;
  img_segmentation_t *seg = segment(row, 32767, 1, 0);
  ASSERT_NE(seg, nullptr);
  ASSERT_EQ(seg->number, 2);
  EXPECT_EQ(img_segmentation_get_xmin(seg, 1), 32766);
  EXPECT_EQ(img_segmentation_get_xmax(seg, 0), 32765);
  img_segmentation_unlink(seg);
}

TEST(Segmentation, ReferenceCounting) {
  const std::vector<uint8_t> img(4, 1);
  img_segmentation_t *seg = segment(img, 2, 2, 0);
  EXPECT_EQ(img_segmentation_get_nrefs(seg), 0);
  // Link returns its argument, so it can be used inside an expression. The count goes 0, 1, 2 with
  // the two links and back to 1 with the first unlink.
  EXPECT_EQ(img_segmentation_link(seg), seg);
  img_segmentation_link(seg);
  img_segmentation_unlink(seg);
  EXPECT_EQ(img_segmentation_get_nrefs(seg), 1);
  img_segmentation_unlink(seg);  // freed: the leak checker sees no block
  seg = segment(img, 2, 2, 0);
  // Unlinking at count 0 frees the object as well, so a creator can drop it without linking first.
  img_segmentation_unlink(seg);  // a creator that never linked
  // Null gives -1 here because 0 is the valid count of a new segmentation.
  EXPECT_EQ(img_segmentation_get_nrefs(nullptr), -1);
  EXPECT_EQ(img_segmentation_link(nullptr), nullptr);
  img_segmentation_unlink(nullptr);
}

namespace {
// Makes each allocation of a segmentation of IMG fail in turn, until one
// succeeds: every failure gives ENOMEM and leaves nothing on the scratch
// stack, and the success needed every allocation.
template <class T>
void expect_every_allocation_failure(const std::vector<T> &img, int64_t w, int64_t h) {
  // There is no end condition: the loop ends with the first success, or with the assertion at the
  // bottom.
  for (long n = 1;; ++n) {
    img_segmentation_t *seg;
    long made;
    int code;
    {
      test_hooks::scoped_allocation_failure fail(n);
      errno = 0;
      seg = segment(img, w, h, 0);
      // Read at once, inside the scope, before the checks below can change errno; the allocation
      // count has to be taken while the hook object exists.
      code = errno;
      made = fail.allocations_made();
    }
    EXPECT_EQ(itemstack_get_number(stack), 0) << "allocation " << n;
    if (seg != nullptr) {
      // Success is only right if allocation n was never reached. Had n or more been made, one of
      // them was refused and the call went on regardless.
      EXPECT_GT(n, made);  // every allocation had to succeed
      img_segmentation_unlink(seg);
      break;
    }
    EXPECT_EQ(code, ENOMEM) << "allocation " << n;
    // Stops the loop if no success comes, instead of letting it run for ever.
    ASSERT_LT(n, 100);
  }
}
}  // namespace

TEST(Segmentation, EveryAllocationFailure) {
  std::mt19937_64 rng(3);
  // First with the default settings, before the thread and part settings below take effect.
  expect_every_allocation_failure(random_image<uint16_t>(rng, 30 * 20, 3), 30, 20);
  // On three threads, with parts of segments to join across bands.
  test_hooks::scoped_fine_parts fine;
  test_hooks::scoped_thread_count three(3);
  // The comb is cut into many pieces by each band edge, so the allocations needed for joining are
  // made to fail as well.
  expect_every_allocation_failure(shape(0, 30, 20), 30, 20);
}

namespace {
// Counts the calls of count_release. It is reset inside the test, after the entries have been
// pushed.
int left_behind = 0;
void count_release(void *) { ++left_behind; }
}  // namespace

TEST(Segmentation, BlocksLeftByAnInterruptedCallGoOnTheNextCall) {
  // A call left by a non-local exit leaves its blocks on the scratch stack:
  // here, as such a call would have, two blocks and an unowned entry.
  ASSERT_NE(open_scratch_stack(), nullptr);
  itemstack_push(stack, nullptr, count_release);
  ASSERT_NE(itemstack_push_dynamic(stack, 1000, 1), nullptr);
  itemstack_push(stack, nullptr, count_release);
  // An entry without a release function must be dropped without touching what it points to, here
  // the counter itself.
  itemstack_push(stack, &left_behind, nullptr);
  left_behind = 0;
  const std::vector<int32_t> img(6, 0);
  img_segmentation_t *seg = segment(img, 3, 2, 0);
  // Two, one for each entry pushed with count_release; the other two entries do not count.
  EXPECT_EQ(left_behind, 2);
  EXPECT_EQ(itemstack_get_number(stack), 0);
  // Four entries were pushed above, so the array had room for at least that many.
  EXPECT_GE(itemstack_get_size(stack), 4);  // the array is kept at its size
  img_segmentation_unlink(seg);
}

// ------------------------------------------------------ selection, queries

namespace {
// Each call makes a new segmentation, which the caller has to unlink.
img_segmentation_t *three_bars() {
  // Columns of 1, 2 and 3 pixels: segments 0 (x 0), 1 (x 1..2) and
  // 2 (x 3..5) on one row.
  static const std::vector<int8_t> row = {0, 1, 1, 2, 2, 2};
  return segment(row, 6, 1, 0);
}
}  // namespace

TEST(Selection, CopiesInListOrder) {
  img_segmentation_t *src = three_bars();
  // Out of order and with a repeated index: both are allowed, and each mention gets its own copy.
  const int64_t index[3] = {2, 0, 2};
  img_segmentation_t *sel = img_segmentation_select(src, index, 3);
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(img_segmentation_get_nrefs(sel), 0);
  EXPECT_EQ(img_segmentation_get_number(sel), 3);
  // The image size is taken over from the source and not reduced to the selected segments, so
  // coordinates keep their meaning.
  EXPECT_EQ(img_segmentation_get_image_width(sel), 6);
  EXPECT_EQ(img_segmentation_get_image_height(sel), 1);
  img_segmentation_unlink(src);  // the selection holds its own pixels
  int64_t counts[3], x[3];
  ASSERT_EQ(img_segmentation_get_counts(sel, counts, 3), 0);
  EXPECT_EQ(std::vector<int64_t>(counts, counts + 3), (std::vector<int64_t>{3, 1, 3}));
  const img_segment_t *records = img_segmentation_get_records(sel);
  ASSERT_NE(records, nullptr);
  // The copies have 3, 1 and 3 pixels, one after another, so they start at 0, 3 and 4.
  EXPECT_EQ(records[1].pixels, sel->pixels + 3);
  EXPECT_EQ(records[2].pixels, sel->pixels + 4);
  EXPECT_EQ(records[2].users, 0);
  EXPECT_EQ(records[2].outgoing, nullptr);
  ASSERT_EQ(img_segmentation_get_x(sel, 2, x, 3), 0);
  EXPECT_EQ(std::vector<int64_t>(x, x + 3), (std::vector<int64_t>{3, 4, 5}));
  EXPECT_EQ(img_segmentation_get_xcen(sel, 0), 4.0);
  EXPECT_EQ(img_segmentation_get_xmin(sel, 1), 0);
  img_segmentation_unlink(sel);
}

TEST(Selection, Refusals) {
  img_segmentation_t *src = three_bars();
  const int64_t good[1] = {1};
  // Used in two ways: bad + k with one entry passes 3 or -1, just outside the valid 0 to 2, while
  // bad itself with one entry passes the valid index 0.
  const int64_t bad[3] = {0, 3, -1};
  errno = 0;
  EXPECT_EQ(img_segmentation_select(nullptr, good, 1), nullptr);
  EXPECT_EQ(errno, EFAULT);
  errno = 0;
  EXPECT_EQ(img_segmentation_select(src, nullptr, 1), nullptr);
  EXPECT_EQ(errno, EFAULT);
  for (int64_t count : {0, -1}) {
    errno = 0;
    EXPECT_EQ(img_segmentation_select(src, good, count), nullptr);
    EXPECT_EQ(errno, EINVAL);
  }
  for (int k = 1; k < 3; ++k) {
    // Made without a number, it is used here only to count.
    test_hooks::scoped_allocation_failure counter;
    errno = 0;
    EXPECT_EQ(img_segmentation_select(src, bad + k, 1), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(counter.allocations_made(), 0);  // refused before allocating
  }
  // The index is valid here, so the call gets as far as allocating, and refusing either its first
  // or its second allocation must end in ENOMEM.
  for (long n = 1; n <= 2; ++n) {
    test_hooks::scoped_allocation_failure fail(n);
    errno = 0;
    EXPECT_EQ(img_segmentation_select(src, bad, 1), nullptr);
    EXPECT_EQ(errno, ENOMEM);
  }
  img_segmentation_unlink(src);
}

TEST(Queries, FieldsOneAndAll) {
  img_segmentation_t *seg = three_bars();
  int64_t v[3];
  double d[3];
  using one = int64_t (*)(const img_segmentation_t *, int64_t);
  using all = int (*)(const img_segmentation_t *, int64_t *, int64_t);
  // The expected values follow from three_bars: columns 0, 1 to 2 and 3 to 5, all in row 0.
  const struct { one get; all gets; std::vector<int64_t> want; } fields[] = {
      {img_segmentation_get_count, img_segmentation_get_counts, {1, 2, 3}},
      {img_segmentation_get_xmin, img_segmentation_get_xmins, {0, 1, 3}},
      {img_segmentation_get_xmax, img_segmentation_get_xmaxs, {0, 2, 5}},
      {img_segmentation_get_ymin, img_segmentation_get_ymins, {0, 0, 0}},
      {img_segmentation_get_ymax, img_segmentation_get_ymaxs, {0, 0, 0}},
      {img_segmentation_get_width, img_segmentation_get_widths, {1, 2, 3}},
      {img_segmentation_get_height, img_segmentation_get_heights, {1, 1, 1}}};
  for (const auto &f : fields) {
    ASSERT_EQ(f.gets(seg, v, 3), 0);
    EXPECT_EQ(std::vector<int64_t>(v, v + 3), f.want);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f.get(seg, k), f.want[size_t(k)]);
    // The indices just outside the range on either side. The 0 returned is also a valid value for
    // some fields, so only errno tells the caller of the error.
    for (int64_t k : {-1, 3}) {
      errno = 0;
      EXPECT_EQ(f.get(seg, k), 0);
      EXPECT_EQ(errno, EINVAL);
    }
    errno = 0;
    EXPECT_EQ(f.get(nullptr, 0), 0);
    EXPECT_EQ(errno, EFAULT);
    v[0] = -9;
    errno = 0;
    // Room for 2 values with 3 segments: the length has to match exactly, and the call does not
    // fill in part of the array.
    EXPECT_EQ(f.gets(seg, v, 2), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(v[0], -9);  // nothing written
    errno = 0;
    EXPECT_EQ(f.gets(seg, nullptr, 3), -1);
    EXPECT_EQ(errno, EFAULT);
    errno = 0;
    EXPECT_EQ(f.gets(nullptr, v, 3), -1);
    EXPECT_EQ(errno, EFAULT);
  }
  ASSERT_EQ(img_segmentation_get_xcens(seg, d, 3), 0);
  // Half the sum of the box limits: (0 + 0) / 2, (1 + 2) / 2 and (3 + 5) / 2.
  EXPECT_EQ(std::vector<double>(d, d + 3), (std::vector<double>{0.0, 1.5, 4.0}));
  ASSERT_EQ(img_segmentation_get_ycens(seg, d, 3), 0);
  EXPECT_EQ(img_segmentation_get_ycen(seg, 2), 0.0);
  errno = 0;
  EXPECT_EQ(img_segmentation_get_xcens(seg, d, 2), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(img_segmentation_get_xcen(seg, 3), 0.0);
  EXPECT_EQ(errno, EINVAL);
  // These getters take no index, so a null segmentation is the one error tested, again with 0 as
  // the return value.
  for (auto get : {img_segmentation_get_number, img_segmentation_get_image_width,
                   img_segmentation_get_image_height}) {
    errno = 0;
    EXPECT_EQ(get(nullptr), 0);
    EXPECT_EQ(errno, EFAULT);
  }
  errno = 0;
  EXPECT_EQ(img_segmentation_get_link(nullptr, 0, v, 1), -1);
  EXPECT_EQ(errno, EFAULT);
  errno = 0;
  EXPECT_EQ(img_segmentation_get_link(seg, 0, nullptr, 1), -1);
  EXPECT_EQ(errno, EFAULT);
  errno = 0;
  // The segment index 3 is one past the last, although the array and its length would suit a small
  // segment.
  EXPECT_EQ(img_segmentation_get_y(seg, 3, v, 1), -1);
  EXPECT_EQ(errno, EINVAL);
  // The bar covers columns 3 to 5. Its first pixel is linked to the right only, the middle one
  // both ways (1 + 2 = 3) and the last to the left only; column 2 has another value and gets no
  // link.
  ASSERT_EQ(img_segmentation_get_link(seg, 2, v, 3), 0);
  EXPECT_EQ(std::vector<int64_t>(v, v + 3), (std::vector<int64_t>{1, 3, 2}));
  img_segmentation_unlink(seg);
}
