// fuzz_segmentation -- link maps, their traversal, segmentations, selection
// and the accessors, on fuzzed images of the ten scalar types.
//
// The link map of every build_links_* is checked against a plain pairwise
// similarity test; img_segment_from_links against a plain breadth-first
// search; img_segmentation_new against both (segments, pixel order, link
// bits, boxes, centres); selection against the segments it copies; the
// accessors against the records, with their errno rules.  Allocation
// failures are injected at a fuzzed allocation: the constructor must then
// fail with ENOMEM and leave the scratch stack empty.  Images wider or
// higher than 32767 pixels must be refused before anything is allocated
// or read.
#include "fuzz_support.hpp"
#include "scratch_stack.hpp"
#include "testing.hpp"

#include <algorithm>
#include <cerrno>
#include <vector>

using namespace rastix;

namespace {

// INDEX counts pixels, not bytes. Copying through memcpy lets the raw byte buffer be read as any
// pixel type without breaking the aliasing rules.
template <class T>
T pixel_at(const unsigned char *base, size_t index) {
  T v;
  std::memcpy(&v, base + index * sizeof(T), sizeof v);
  return v;
}

// Whether neighbours A and B are similar under threshold T.
template <class T>
bool similar(T a, T b, T t) {
  // A zero threshold means plain equality, so +0 and -0 are similar, two equal infinities are
  // similar, and NaN is similar to nothing. With any other threshold two equal infinities give a
  // NaN difference, which fails the comparison. A NaN or negative threshold links nothing here.
  if constexpr (std::is_floating_point_v<T>) {
    if (t == T(0)) return a == b;
    const T d = T(a - b);
    return std::fabs(d) <= t;
  } else {
    if (t == T(0)) return a == b;
    // The difference of two 64-bit values can need 65 bits with its sign: INT64_MAX against
    // INT64_MIN gives 2^64 - 1. Working in 128 bits keeps it exact. Since d is never negative, a
    // negative threshold makes only unlike pairs of the pixels' neighbours, never similar ones.
    const __int128 d = a > b ? __int128(a) - __int128(b) : __int128(b) - __int128(a);
    return d <= __int128(t);
  }
}

// The primary template has no body, so only the types specialised below can be used. The
// specialisations must come before check_links, which calls build_links<T> with T still open.
template <class T>
int build_links(const T *src, int64_t so, int64_t ss, uint8_t *link, int64_t lo, int64_t ls,
                int64_t w, int64_t h, T t);
#define RASTIX_LINKS(T, name)                                                               \
  template <>                                                                               \
  int build_links<T>(const T *src, int64_t so, int64_t ss, uint8_t *link, int64_t lo,       \
                     int64_t ls, int64_t w, int64_t h, T t) {                               \
    return name(src, so, ss, link, lo, ls, w, h, t);                                        \
  }
RASTIX_LINKS(int8_t, build_links_i8)
RASTIX_LINKS(uint8_t, build_links_u8)
RASTIX_LINKS(int16_t, build_links_i16)
RASTIX_LINKS(uint16_t, build_links_u16)
RASTIX_LINKS(int32_t, build_links_i32)
RASTIX_LINKS(uint32_t, build_links_u32)
RASTIX_LINKS(int64_t, build_links_i64)
RASTIX_LINKS(uint64_t, build_links_u64)
RASTIX_LINKS(float, build_links_f)
RASTIX_LINKS(double, build_links_d)
#undef RASTIX_LINKS

struct image {
  // A borrowed view of the fuzzed pixels: the caller keeps DATA alive. Offset and stride count
  // pixels, so pixel (x, y) sits at offset + y * stride + x.
  int32_t type;
  int64_t width, height, offset, stride;
  const unsigned char *data;
  // Counts the image's own pixels only, without the offset or the gaps between rows. It sizes the
  // traversal list.
  size_t pixels() const { return size_t(width * height); }
};

// The reference link map, packed (stride = width).
template <class T>
std::vector<uint8_t> reference_links(const image &im, T t) {
  const int64_t w = im.width, h = im.height;
  std::vector<uint8_t> map(size_t(w * h), 0);
  auto value = [&](int64_t x, int64_t y) {
    return pixel_at<T>(im.data, size_t(im.offset + y * im.stride + x));
  };
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      // Each pair is tested once, from its left or upper pixel, and both ends are marked, so links
      // are always mutual. Bit 1 means linked to the right, 2 to the left, 4 down and 8 up. Two
      // similar pixels side by side, alone in an image, give the map {1, 2}.
      if (x + 1 < w && similar(value(x, y), value(x + 1, y), t)) {
        map[size_t(y * w + x)] |= 1;
        map[size_t(y * w + x + 1)] |= 2;
      }
      // The bounds tests here and above keep outward bits off the border pixels. The traversal
      // relies on that, as it steps along a set bit without checking the right or lower edge.
      if (y + 1 < h && similar(value(x, y), value(x, y + 1), t)) {
        map[size_t(y * w + x)] |= 4;
        map[size_t((y + 1) * w + x)] |= 8;
      }
    }
  return map;
}

// The reference traversal: records (count, indices...) in raster order of
// the first pixel, breadth first, neighbours left, right, up, down.
std::vector<int64_t> reference_segments(const std::vector<uint8_t> &map, int64_t w, int64_t h,
                                        int64_t *count) {
  // One flat list holds all the records. For a 3 by 1 map {1, 2, 0} it becomes 2, 0, 1, 1, 2: a
  // segment of two pixels (0 and 1), then a segment of one pixel (2), with *count at 2.
  std::vector<int64_t> out;
  std::vector<bool> seen(map.size(), false);
  *count = 0;
  for (int64_t i = 0; i < w * h; ++i) {
    if (seen[size_t(i)]) continue;
    ++*count;
    std::vector<int64_t> queue{i};
    // A pixel is marked when it is queued, not when it is taken out. In a fully linked 2 by 2
    // block both pixel 1 and pixel 2 reach pixel 3, which would otherwise be queued twice.
    seen[size_t(i)] = true;
    // The queue grows while it is walked, so it is indexed rather than iterated: push_back may
    // move its storage. Nothing is popped, and the finished queue is therefore the segment's pixel
    // list in visiting order.
    for (size_t q = 0; q < queue.size(); ++q) {
      const int64_t f = queue[q];
      const uint8_t b = map[size_t(f)];
      // The order of these four entries fixes the pixel order inside a segment, which later checks
      // compare exactly. An absent link becomes -1 and is skipped below.
      const int64_t next[4] = {b & 2 ? f - 1 : -1, b & 1 ? f + 1 : -1, b & 8 ? f - w : -1,
                               b & 4 ? f + w : -1};
      for (int64_t n : next)
        if (n >= 0 && !seen[size_t(n)]) {
          seen[size_t(n)] = true;
          queue.push_back(n);
        }
    }
    out.push_back(int64_t(queue.size()));
    out.insert(out.end(), queue.begin(), queue.end());
  }
  return out;
}

// The threshold in the pixel type, by the conversion rules of img_copy.
template <class T>
T threshold_in(double t) {
  // A one-pixel copy converts the threshold. The link builders take it in the pixel type while
  // img_segmentation_new takes the double, and the results of both are held against the same
  // reference map.
  T v{};
  FUZZ_CHECK(img_copy(1, 1, &t, IMG_DOUBLE, 0, 1, &v, pixel_code<T>::value, 0, 1) == 0);
  return v;
}

// Returns the reference records and leaves the reference map in PACKED, so that fuzz_type can hold
// whole segmentations against the same pair. The map builder is tested first, then its refusals,
// then the traversal on a copy of the reference map.
template <class T>
std::vector<int64_t> check_links(FuzzedDataProvider &in, const image &im, double threshold,
                                 std::vector<uint8_t> *packed) {
  const T t = threshold_in<T>(threshold);
  *packed = reference_links<T>(im, t);
  // The builder writes a map placed with its own offset and stride.
  const int64_t lo = in.ConsumeIntegralInRange<int64_t>(0, 3);
  const int64_t ls = im.width + in.ConsumeIntegralInRange<int64_t>(0, 2);
  // The last row ends at its width, with no gap after it, so a write past the final link leaves
  // the block. With lo = 2, height 3, ls = 5 and width 4 the size is 2 + 10 + 4 = 16 bytes.
  const size_t bytes = size_t(lo + (im.height - 1) * ls + im.width);
  fuzz::exact_block link(bytes);
  fuzz::fill_pattern(link.data(), bytes, in.ConsumeIntegral<uint8_t>());
  const auto before = link.snapshot();
  errno = 0;
  const T *src = reinterpret_cast<const T *>(im.data);
  FUZZ_CHECK(build_links<T>(src, im.offset, im.stride, link.data(), lo, ls, im.width, im.height,
                            t) == 0);
  for (size_t b = 0; b < bytes; ++b) {
    // The test against lo comes first because the unsigned subtraction would wrap for bytes in the
    // margin. With lo = 2, ls = 5 and width 4, byte 6 has column 4 and is a gap, while byte 7 is
    // column 0 of row 1 and is compared with packed entry 4.
    const bool addressed = b >= size_t(lo) && int64_t((b - size_t(lo)) % size_t(ls)) < im.width;
    if (!addressed) {
      FUZZ_CHECK(link.data()[b] == before[b]);
      continue;
    }
    const size_t rel = b - size_t(lo);
    const size_t x = rel % size_t(ls), y = rel / size_t(ls);
    FUZZ_CHECK(link.data()[b] == (*packed)[y * size_t(im.width) + x]);
  }
  // Refusals write nothing.
  uint8_t small[4] = {9, 9, 9, 9};
  // errno is reset before each call, so a value left by the previous refusal cannot satisfy the
  // next check.
  errno = 0;
  FUZZ_CHECK(build_links<T>(nullptr, 0, 1, small, 0, 1, 1, 1, t) == -1 && errno == EFAULT);
  errno = 0;
  FUZZ_CHECK(build_links<T>(src, 0, 1, nullptr, 0, 1, 1, 1, t) == -1 && errno == EFAULT);
  errno = 0;
  // A width of 2 does not fit a stride of 1.
  FUZZ_CHECK(build_links<T>(src, 0, 1, small, 0, 1, 2, 1, t) == -1 && errno == EINVAL);
  errno = 0;
  FUZZ_CHECK(build_links<T>(src, 0, 1, small, 0, 1, 1, -1, t) == -1 && errno == EINVAL);
  errno = 0;
  // A width of zero is a case of its own: the call returns -1 but leaves errno at 0, unlike the
  // negative height above.
  FUZZ_CHECK(build_links<T>(src, 0, 1, small, 0, 1, 0, 1, t) == -1 && errno == 0);
  FUZZ_CHECK(small[0] == 9 && small[1] == 9);

  // The traversal of the packed map, into a list of exactly 2N entries.
  int64_t want_count;
  const std::vector<int64_t> want = reference_segments(*packed, im.width, im.height, &want_count);
  // The traversal writes to the map it is given, so it works on a copy and PACKED stays clean for
  // the later comparisons.
  std::vector<uint8_t> map = *packed;
  // Twice the pixel count is the upper bound: each pixel is listed once, and there is one count
  // per segment, with at most as many segments as pixels. The bound is reached when no pixel is
  // linked.
  fuzz::exact_block list(2 * im.pixels() * sizeof(int64_t));
  const int64_t got_count =
      img_segment_from_links(map.data(), im.width, im.height,
                             reinterpret_cast<int64_t *>(list.data()));
  FUZZ_CHECK(got_count == want_count);
  // Only the entries the records fill are compared. With larger segments the list is longer than
  // that, and its tail is left out.
  FUZZ_CHECK(std::memcmp(list.data(), want.data(), want.size() * sizeof(int64_t)) == 0);
  // Bit 16 marks a visited pixel. It must be set on all of them, with the link bits below it
  // unchanged.
  for (size_t i = 0; i < map.size(); ++i) FUZZ_CHECK(map[i] == ((*packed)[i] | 16));
  return want;
}

void check_accessors(FuzzedDataProvider &in, const img_segmentation_t *seg) {
  const int64_t n = img_segmentation_get_number(seg);
  // The extra last entry is a guard: it must still hold -7 after a call that was told the length
  // is n.
  std::vector<int64_t> all(size_t(n) + 1, -7);
  std::vector<double> allr(size_t(n) + 1, -7.0);
  using one_fn = int64_t (*)(const img_segmentation_t *, int64_t);
  using all_fn = int (*)(const img_segmentation_t *, int64_t *, int64_t);
  // Pairs each single-value getter with its whole-array counterpart, so one loop applies the same
  // rules to all the integer fields. The centres are doubles and are checked separately below.
  struct { one_fn one; all_fn many; } fields[] = {
      {img_segmentation_get_count, img_segmentation_get_counts},
      {img_segmentation_get_xmin, img_segmentation_get_xmins},
      {img_segmentation_get_xmax, img_segmentation_get_xmaxs},
      {img_segmentation_get_ymin, img_segmentation_get_ymins},
      {img_segmentation_get_ymax, img_segmentation_get_ymaxs},
      {img_segmentation_get_width, img_segmentation_get_widths},
      {img_segmentation_get_height, img_segmentation_get_heights}};
  for (const auto &f : fields) {
    errno = 0;
    FUZZ_CHECK(f.many(seg, all.data(), n) == 0);
    for (int64_t k = 0; k < n; ++k) FUZZ_CHECK(f.one(seg, k) == all[size_t(k)]);
    FUZZ_CHECK(all[size_t(n)] == -7);
    // Zero can also be a real field value, such as the xmin of a segment at the left edge, so
    // errno is what tells a refused index from an answer. The list holds the nearest bad index on
    // each side and both extremes.
    for (int64_t bad : {int64_t(-1), n, INT64_MIN, INT64_MAX}) {
      errno = 0;
      FUZZ_CHECK(f.one(seg, bad) == 0 && errno == EINVAL);
    }
    errno = 0;
    FUZZ_CHECK(f.one(nullptr, 0) == 0 && errno == EFAULT);
    // Yields n - 2, n or n + 2. The right length and negative lengths are skipped, so with n = 1
    // only 3 is tried.
    const int64_t wrong = n + in.ConsumeIntegralInRange<int64_t>(-1, 1) * 2 - 0;
    if (wrong != n && wrong >= 0) {
      // The spare entry keeps the vector non-empty when the wrong length is 0, so the expected
      // error is about the length and not about a null pointer.
      std::vector<int64_t> out(size_t(wrong) + 1, -9);
      errno = 0;
      FUZZ_CHECK(f.many(seg, out.data(), wrong) == -1 && errno == EINVAL);
      FUZZ_CHECK(std::all_of(out.begin(), out.end(), [](int64_t v) { return v == -9; }));
    }
    errno = 0;
    FUZZ_CHECK(f.many(seg, nullptr, n) == -1 && errno == EFAULT);
  }
  errno = 0;
  FUZZ_CHECK(img_segmentation_get_xcens(seg, allr.data(), n) == 0);
  for (int64_t k = 0; k < n; ++k) FUZZ_CHECK(img_segmentation_get_xcen(seg, k) == allr[size_t(k)]);
  FUZZ_CHECK(img_segmentation_get_ycens(seg, allr.data(), n) == 0);
  for (int64_t k = 0; k < n; ++k) FUZZ_CHECK(img_segmentation_get_ycen(seg, k) == allr[size_t(k)]);
  errno = 0;
  FUZZ_CHECK(img_segmentation_get_ycen(seg, n) == 0.0 && errno == EINVAL);
  errno = 0;
  FUZZ_CHECK(img_segmentation_get_number(nullptr) == 0 && errno == EFAULT);
  // The null answer is -1 here because 0 is a valid count, the one a new object has.
  FUZZ_CHECK(img_segmentation_get_nrefs(nullptr) == -1);
}

// The segments of SEG against the reference records WANT (from a map of
// an image W wide): counts, pixel order, coordinates, link bits, boxes.
void check_against(const img_segmentation_t *seg, const std::vector<int64_t> &want,
                   const std::vector<uint8_t> &map, int64_t w, int64_t h) {
  FUZZ_CHECK(img_segmentation_get_image_width(seg) == w);
  FUZZ_CHECK(img_segmentation_get_image_height(seg) == h);
  // AT walks the flat records while k numbers the segments. Each record is a count followed by
  // that many pixel indices, so AT lands on the next count when the inner loop ends.
  size_t at = 0;
  int64_t k = 0, total = 0;
  for (; at < want.size(); ++k) {
    const int64_t count = want[at++];
    // Checked before segment k is read, so a segmentation with too few segments stops here. One
    // with too many is caught by the comparison after the loop.
    FUZZ_CHECK(k < img_segmentation_get_number(seg));
    FUZZ_CHECK(img_segmentation_get_count(seg, k) == count);
    const size_t len = static_cast<size_t>(count);
    std::vector<int64_t> xs(len), ys(len), ls(len);
    FUZZ_CHECK(img_segmentation_get_x(seg, k, xs.data(), count) == 0);
    FUZZ_CHECK(img_segmentation_get_y(seg, k, ys.data(), count) == 0);
    FUZZ_CHECK(img_segmentation_get_link(seg, k, ls.data(), count) == 0);
    int64_t xmin = INT64_MAX, xmax = INT64_MIN, ymin = INT64_MAX, ymax = INT64_MIN;
    for (int64_t i = 0; i < count; ++i) {
      const int64_t p = want[at++];
      // A pixel index splits into column and row by the image width: with w = 5, index 13 is x =
      // 3, y = 2.
      FUZZ_CHECK(xs[size_t(i)] == p % w && ys[size_t(i)] == p / w);
      FUZZ_CHECK(ls[size_t(i)] == int64_t(map[size_t(p)] & 15));
      xmin = std::min(xmin, p % w);
      xmax = std::max(xmax, p % w);
      ymin = std::min(ymin, p / w);
      ymax = std::max(ymax, p / w);
    }
    FUZZ_CHECK(img_segmentation_get_xmin(seg, k) == xmin && img_segmentation_get_xmax(seg, k) == xmax);
    FUZZ_CHECK(img_segmentation_get_ymin(seg, k) == ymin && img_segmentation_get_ymax(seg, k) == ymax);
    // Box limits are inclusive, hence the + 1. The centre is the middle of the box, not the mean
    // of the pixels: xmin = 2 and xmax = 5 give width 4 and centre 3.5.
    FUZZ_CHECK(img_segmentation_get_width(seg, k) == xmax - xmin + 1);
    FUZZ_CHECK(img_segmentation_get_height(seg, k) == ymax - ymin + 1);
    FUZZ_CHECK(img_segmentation_get_xcen(seg, k) == double(xmin + xmax) * 0.5);
    FUZZ_CHECK(img_segmentation_get_ycen(seg, k) == double(ymin + ymax) * 0.5);
    errno = 0;
    // The length must match the segment exactly. The vector holds only COUNT entries, so the call
    // has to refuse before it writes.
    FUZZ_CHECK(img_segmentation_get_x(seg, k, xs.data(), count + 1) == -1 && errno == EINVAL);
    total += count;
  }
  FUZZ_CHECK(k == img_segmentation_get_number(seg));
  // The counts must add up to the whole image, since every pixel belongs to exactly one segment.
  FUZZ_CHECK(total == w * h);
}

void check_select(FuzzedDataProvider &in, const img_segmentation_t *seg) {
  const int64_t n = img_segmentation_get_number(seg);
  const int64_t count = in.ConsumeIntegralInRange<int64_t>(0, 5);
  // One entry more than COUNT keeps the pointer non-null when COUNT is 0, so an empty selection is
  // refused for its size. The spare entry plays no part in deciding validity.
  std::vector<int64_t> index(size_t(count) + 1);
  bool valid = count > 0;
  for (auto &i : index) {
    // The range reaches one step past each end, so bad indices turn up regularly. Repeats are
    // allowed, and the same segment may be selected twice.
    i = in.ConsumeIntegralInRange<int64_t>(-1, n);
  }
  for (int64_t j = 0; j < count; ++j) valid = valid && index[size_t(j)] >= 0 && index[size_t(j)] < n;
  const long fail_at = in.ConsumeIntegralInRange<long>(0, 3);
  img_segmentation_t *sel;
  long made;
  {
    // The injected failure covers this one call. The allocation count is read before the scope
    // closes, because it belongs to the guard object.
    const test_hooks::scoped_allocation_failure fail(fail_at);
    errno = 0;
    sel = img_segmentation_select(seg, index.data(), count);
    made = fail.allocations_made();
  }
  if (!valid) {
    // A bad selection must be refused before any allocation, whatever failure was asked for.
    FUZZ_CHECK(sel == nullptr && errno == EINVAL && made == 0);
    return;
  }
  // The failure took effect only if the call got as far as that allocation. With fail_at = 3 and
  // two allocations made, the call must succeed and is checked as usual; fail_at = 0 asks for no
  // failure.
  if (fail_at != 0 && made >= fail_at) {
    FUZZ_CHECK(sel == nullptr && errno == ENOMEM);
    return;
  }
  FUZZ_CHECK(sel != nullptr && img_segmentation_get_nrefs(sel) == 0);
  FUZZ_CHECK(img_segmentation_get_number(sel) == count);
  for (int64_t j = 0; j < count; ++j) {
    // Segment j of the selection must equal segment index[j] of the source, in the order asked
    // for.
    const int64_t k = index[size_t(j)];
    const int64_t c = img_segmentation_get_count(seg, k);
    FUZZ_CHECK(img_segmentation_get_count(sel, j) == c);
    FUZZ_CHECK(img_segmentation_get_xmin(sel, j) == img_segmentation_get_xmin(seg, k));
    FUZZ_CHECK(img_segmentation_get_ycen(sel, j) == img_segmentation_get_ycen(seg, k));
    const size_t len = static_cast<size_t>(c);
    std::vector<int64_t> a(len), b(len);
    FUZZ_CHECK(img_segmentation_get_link(seg, k, a.data(), c) == 0);
    FUZZ_CHECK(img_segmentation_get_link(sel, j, b.data(), c) == 0);
    FUZZ_CHECK(a == b);
    FUZZ_CHECK(img_segmentation_get_y(seg, k, a.data(), c) == 0);
    FUZZ_CHECK(img_segmentation_get_y(sel, j, b.data(), c) == 0);
    FUZZ_CHECK(a == b);
  }
  img_segmentation_unlink(sel);
}

template <class T>
void fuzz_type(FuzzedDataProvider &in, const image &im, double threshold) {
  std::vector<uint8_t> map;
  // Runs first because it produces the reference map and records that both segmentations below are
  // checked against.
  const std::vector<int64_t> want = check_links<T>(in, im, threshold, &map);

  errno = 0;
  img_segmentation_t *seg = img_segmentation_new(im.data, im.type, im.offset, im.width,
                                                 im.height, im.stride, threshold);
  FUZZ_CHECK(seg != nullptr);
  // The scratch stack is shared by all calls and outlives them. It exists once a segmentation has
  // been built, and must be empty again after each call.
  FUZZ_CHECK(stack != nullptr && itemstack_get_number(stack) == 0);
  FUZZ_CHECK(img_segmentation_get_nrefs(seg) == 0);
  check_against(seg, want, map, im.width, im.height);
  check_accessors(in, seg);
  check_select(in, seg);

  // The same call with one allocation failing.
  const long fail_at = in.ConsumeIntegralInRange<long>(1, 6);
  img_segmentation_t *again;
  long made;
  {
    const test_hooks::scoped_allocation_failure fail(fail_at);
    errno = 0;
    again = img_segmentation_new(im.data, im.type, im.offset, im.width, im.height, im.stride,
                                 threshold);
    made = fail.allocations_made();
  }
  // Holds on both outcomes: a constructor that fails halfway must also clear what it had pushed.
  FUZZ_CHECK(itemstack_get_number(stack) == 0);
  if (made >= fail_at) {
    FUZZ_CHECK(again == nullptr && errno == ENOMEM);
  } else {
    FUZZ_CHECK(again != nullptr);
    check_against(again, want, map, im.width, im.height);
    // The count goes 0, 1, 2 with the two links and back to 1 with the unlink. Reading it on the
    // next line needs the object to be still alive.
    img_segmentation_unlink(img_segmentation_link(img_segmentation_link(again)));
    FUZZ_CHECK(img_segmentation_get_nrefs(again) == 1);
    img_segmentation_unlink(again);
  }
  img_segmentation_unlink(seg);  // a never-linked object goes with one unlink
}

// Favours thresholds that matter: exact equality, small whole numbers with a few negative ones,
// and special reals such as NaN and infinities. The last case takes any double the provider can
// draw.
double fuzzed_threshold(FuzzedDataProvider &in) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return 0.0;
    case 1: return double(in.ConsumeIntegralInRange<int>(-2, 40));
    case 2: return fuzz::special_real(in.ConsumeIntegral<uint8_t>());
    default: return in.ConsumeFloatingPoint<double>();
  }
}

}  // namespace

// About one input in sixteen goes to the refusals; the rest build an image and run every check on
// it for one pixel type.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int mode = in.ConsumeIntegralInRange<int>(0, 15);
  if (mode == 0) {
    // Too large for 16-bit coordinates, or a bad type or size: refused, and
    // nothing allocated or read beyond one pixel.
    const bool wide = in.ConsumeBool();
    // 32768 is the first size that a signed 16-bit coordinate range of 32767 excludes. Only one
    // side is too large at a time, so each limit is tested alone.
    const int64_t w = wide ? 32768 + in.ConsumeIntegralInRange<int64_t>(0, 5) : 1;
    const int64_t h = wide ? 1 : 32768 + in.ConsumeIntegralInRange<int64_t>(0, 5);
    const double one = 1.0;
    // Evaluated before the call, since the call itself may create the stack. On a first use one
    // allocation is allowed, later none.
    const long scratch = stack == nullptr ? 1 : 0;  // the scratch stack, made on first use
    {
      const test_hooks::scoped_allocation_failure counter;
      errno = 0;
      FUZZ_CHECK(img_segmentation_new(&one, IMG_DOUBLE, 0, w, h, w, 0.0) == nullptr);
      FUZZ_CHECK(errno != 0 && counter.allocations_made() == scratch);
    }
    const int32_t bad_type = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(11, 14)
                                              : in.ConsumeIntegral<int32_t>();
    // The second draw can be any 32-bit value, including a valid type, and those are skipped.
    if (bad_type < 1 || bad_type > 10) {
      errno = 0;
      FUZZ_CHECK(img_segmentation_new(&one, bad_type, 0, 1, 1, 1, 0.0) == nullptr);
      FUZZ_CHECK(errno == EINVAL);
      FUZZ_CHECK(stack == nullptr || itemstack_get_number(stack) == 0);
    }
    errno = 0;
    FUZZ_CHECK(img_segmentation_new(nullptr, IMG_UINT8, 0, 1, 1, 1, 0.0) == nullptr);
    FUZZ_CHECK(errno == EFAULT);
    errno = 0;
    FUZZ_CHECK(img_segmentation_new(&one, IMG_UINT8, 0, 2, 1, 1, 0.0) == nullptr);
    FUZZ_CHECK(errno == EINVAL);
    return 0;
  }
  image im;
  im.type = in.ConsumeIntegralInRange<int32_t>(1, 10);
  im.width = in.ConsumeIntegralInRange<int64_t>(1, in.ConsumeBool() ? 4 : 24);
  im.height = in.ConsumeIntegralInRange<int64_t>(1, 8);
  im.offset = in.ConsumeIntegralInRange<int64_t>(0, 3);
  im.stride = im.width + in.ConsumeIntegralInRange<int64_t>(0, 2);
  const double threshold = fuzzed_threshold(in);
  // Describes the same layout as the image, with the last row cut at its width, so that the block
  // fits exactly.
  const fuzz::placed_rect rect{im.type, im.width, im.height, im.offset, im.stride};
  fuzz::exact_block pixels(rect.bytes());
  // A small palette makes large segments; raw values make small ones.
  const size_t psize = pixel_size(im.type);
  // Room for four pixels of up to 8 bytes, the largest size among the ten scalar types.
  unsigned char palette[4 * 8];
  fuzz::fill_pixels(in, im.type, palette, 4);
  const bool raw = in.ConsumeIntegralInRange<int>(0, 3) == 0;
  if (raw) {
    fuzz::fill_pixels(in, im.type, pixels.data(), rect.pixels());
  } else {
    // The margin and the gaps between rows are filled too, with values from the same palette as
    // the image.
    for (size_t p = 0; p < rect.pixels(); ++p)
      std::memcpy(pixels.data() + p * psize, palette + in.ConsumeIntegralInRange<int>(0, 3) * psize,
                  psize);
  }
  // The image only borrows the block, which lives until this function returns.
  im.data = pixels.data();
  dispatch_scalar(im.type, [&](auto tag) {
    using T = typename decltype(tag)::type;
    fuzz_type<T>(in, im, threshold);
  });
  return 0;
}
