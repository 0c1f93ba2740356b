// segmentation.cpp -- neighbour link maps, their breadth-first traversal
// into segments, and segmentations: construction, reference counting,
// selection and queries (see the segmentation section of rastix.h).
#include "pixel.hpp"

#include "alloc.hpp"
#include "fields.hpp"
#include "scratch_stack.hpp"
#include "threads.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace rastix {
namespace {

// ------------------------------------------------------------------ links

// Similarity of two neighbouring values: equality, for a zero threshold.
template <class T>
struct same_value {
  bool operator()(T a, T b) const { return a == b; }
};

// Similarity within a non-zero threshold.  Integer differences are exact
// (taken as the larger minus the smaller in the unsigned type); the
// threshold of a signed type is known to be positive here.  A real
// difference is taken in the pixel type, so NaNs and a NaN threshold link
// nothing.
template <class T>
struct within_threshold {
  T threshold;
  bool operator()(T a, T b) const {
    if constexpr (std::is_integral_v<T>) {
      using U = std::make_unsigned_t<T>;
      const U d = a > b ? U(U(a) - U(b)) : U(U(b) - U(a));
      return d <= U(threshold);
    } else {
      return std::fabs(a - b) <= threshold;
    }
  }
};

template <class T>
struct never_similar {
  bool operator()(T, T) const { return false; }
};

// The rows Y0 .. Y1 - 1 of the map, top to bottom.  Each byte of row y is
// assigned its left, right and up bits, and gains its down bit while row
// y + 1 is made; the last row of the range takes its down bit from the row
// below itself, so that ranges never write each other's rows.  The
// horizontal pair test is made from both sides of each pair, which keeps
// the inner loop free of carried dependencies (so it vectorises); both
// sides give the same answer since the test is symmetric.
template <class T, class Similar>
void link_rows(const T *src, int64_t src_stride, uint8_t *link, int64_t link_stride,
               int64_t width, int64_t height, int64_t y0, int64_t y1, Similar similar) {
  for (int64_t y = y0; y < y1; ++y) {
    const T *__restrict c = src + y * src_stride;
    uint8_t *__restrict l = link + y * link_stride;
    if (width == 1) {
      l[0] = 0;
    } else {
      l[0] = uint8_t(similar(c[0], c[1]));
      for (int64_t x = 1; x < width - 1; ++x)
        l[x] = uint8_t(similar(c[x], c[x + 1]) | (similar(c[x - 1], c[x]) << 1));
      l[width - 1] = uint8_t(similar(c[width - 2], c[width - 1]) << 1);
    }
    if (y > y0) {
      const T *__restrict p = c - src_stride;
      uint8_t *__restrict lp = l - link_stride;
      for (int64_t x = 0; x < width; ++x) {
        const uint8_t v = uint8_t(similar(p[x], c[x]));
        lp[x] |= uint8_t(v << 2);
        l[x] |= uint8_t(v << 3);
      }
    } else if (y > 0) {
      const T *__restrict p = c - src_stride;
      for (int64_t x = 0; x < width; ++x) l[x] |= uint8_t(similar(p[x], c[x]) << 3);
    }
  }
  if (y1 < height && y1 > y0) {
    const T *__restrict c = src + (y1 - 1) * src_stride;
    const T *__restrict n = c + src_stride;
    uint8_t *__restrict l = link + (y1 - 1) * link_stride;
    for (int64_t x = 0; x < width; ++x) l[x] |= uint8_t(similar(c[x], n[x]) << 2);
  }
}

// The whole map, in bands of rows on the worker threads.
template <class T, class Similar>
void link_map(const T *src, int64_t src_stride, uint8_t *link, int64_t link_stride,
              int64_t width, int64_t height, Similar similar) {
  constexpr int64_t min_pixels = int64_t(1) << 19;
  parallel_rows(width, height, min_pixels, [&](int64_t y0, int64_t y1) {
    link_rows(src, src_stride, link, link_stride, width, height, y0, y1, similar);
  });
}

template <class T>
int build_links(const T *src, int64_t src_offset, int64_t src_stride, uint8_t *link,
                int64_t link_offset, int64_t link_stride, int64_t width, int64_t height,
                T threshold) {
  if (src == nullptr || link == nullptr) {
    errno = EFAULT;
    return -1;
  }
  if (link_stride < width || src_stride < width || width < 0 || height < 0) {
    errno = EINVAL;
    return -1;
  }
  if (width == 0 || height == 0) return -1;
  src += src_offset;
  link += link_offset;
  if constexpr (std::is_floating_point_v<T>) {
    fp_trap_guard guard;  // NaN comparisons and inf - inf
    if (threshold == 0) {
      link_map(src, src_stride, link, link_stride, width, height, same_value<T>{});
    } else {
      link_map(src, src_stride, link, link_stride, width, height, within_threshold<T>{threshold});
    }
  } else {
    if (threshold == 0) {
      link_map(src, src_stride, link, link_stride, width, height, same_value<T>{});
    } else if (threshold < T(0)) {
      link_map(src, src_stride, link, link_stride, width, height, never_similar<T>{});
    } else {
      link_map(src, src_stride, link, link_stride, width, height, within_threshold<T>{threshold});
    }
  }
  return 0;
}

// -------------------------------------------------------------- traversal

// The breadth-first traversal of a link map, written once.  Segments are
// started in raster order at every pixel not yet visited; the neighbours
// of each queued pixel are taken left, right, previous row, next row, and
// each one linked and not yet visited is marked and queued.  The queue
// policy Q decides what a queue entry holds and what is recorded:
//
//   start(i, bits, x, y)      a new segment whose first pixel is i at (x, y)
//   single()                  ... which has no link: it is complete
//   pop(f, bits)              next queued pixel of the segment, false at end
//   push<dx, dy>(g, bits)     queue neighbour g (at dx, dy) of the popped pixel
//   finish()                  the segment is complete
template <int dx, int dy, class Q>
inline void visit(uint8_t *link, Q &queue, unsigned linked, int64_t g) {
  if (!linked) return;
  const uint8_t b = link[g];
  if (b & IMG_LINK_VISITED) return;
  link[g] = uint8_t(b | IMG_LINK_VISITED);
  queue.template push<dx, dy>(g, b);
}

template <class Q>
int64_t traverse(uint8_t *link, int64_t width, int64_t height, Q &result) {
  constexpr uint64_t all_visited = 0x1010101010101010ull;
  Q queue = result;  // a local copy keeps the queue state in registers
  int64_t segments = 0;
  for (int64_t y = 0; y < height; ++y) {
    uint8_t *row = link + y * width;
    for (int64_t x = 0; x < width; ++x) {
      // Skip visited pixels eight at a time.
      while (x + 8 <= width) {
        uint64_t word;
        std::memcpy(&word, row + x, 8);
        if ((word & all_visited) != all_visited) break;
        x += 8;
      }
      if (x == width) break;
      const uint8_t first = row[x];
      if (first & IMG_LINK_VISITED) continue;
      const int64_t i = y * width + x;
      link[i] = uint8_t(first | IMG_LINK_VISITED);
      ++segments;
      queue.start(i, first, x, y);
      if (first == 0) {
        queue.single();
        continue;
      }
      int64_t f;
      unsigned bits;
      while (queue.pop(f, bits)) {
        visit<-1, 0>(link, queue, bits & IMG_LINK_LEFT, f - 1);
        visit<1, 0>(link, queue, bits & IMG_LINK_RIGHT, f + 1);
        visit<0, -1>(link, queue, bits & IMG_LINK_UP, f - width);
        visit<0, 1>(link, queue, bits & IMG_LINK_DOWN, f + width);
      }
      queue.finish();
    }
  }
  result = queue;
  return segments;
}

// The exported listing: each record is the pixel count, then the pixel
// indices, which are also the queue.
struct index_queue {
  const uint8_t *link;
  int64_t *record;  // count slot of the current segment
  int64_t *head;
  int64_t *tail;

  void start(int64_t i, uint8_t, int64_t, int64_t) {
    record[1] = i;
    head = record + 1;
    tail = record + 2;
  }
  void single() { finish(); }
  bool pop(int64_t &f, unsigned &bits) {
    if (head == tail) return false;
    f = *head++;
    bits = link[f];
    return true;
  }
  template <int dx, int dy>
  void push(int64_t g, uint8_t) {
    *tail++ = g;
  }
  void finish() {
    record[0] = tail - record - 1;
    record = tail;
  }
};

// The constructor's queue is the segmentation's pixel array itself: pixel
// records are appended as pixels are queued, so each segment's records are
// contiguous and in breadth-first order, and the popped record gives the
// coordinates of its neighbours without a division.  The work list
// receives two entries a segment: its pixel count and its bounding box,
// tracked along the way and packed in 16-bit fields (the first pixel has
// the smallest y of its segment, so only three bounds move).  So the work
// list is touched only for 16 bytes a segment, and the records need no
// second pass.
struct record_queue {
  img_segment_pixel_t *pixels;
  int64_t width;
  int64_t *list;      // two entries per finished segment
  int64_t first = 0;  // record of the current segment's first pixel
  int64_t head = 0;   // next record to pop
  int64_t tail = 0;   // next record to write
  int64_t x = 0, y = 0;
  int64_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;

  void start(int64_t, uint8_t bits, int64_t x0, int64_t y0) {
    first = head = tail;
    pixels[tail++] = img_segment_pixel_t{bits, int16_t(x0), int16_t(y0)};
    xmin = xmax = x0;
    ymin = ymax = y0;
  }
  void single() {
    list[0] = 1;
    list[1] = pack_box(xmin, xmin, ymin, ymin);
    list += 2;
  }
  bool pop(int64_t &f, unsigned &bits) {
    if (head == tail) return false;
    // Field by field: each load lies within the store that wrote it.
    x = pixels[head].x;
    y = pixels[head].y;
    bits = pixels[head].link;
    ++head;
    f = y * width + x;
    return true;
  }
  template <int dx, int dy>
  void push(int64_t, uint8_t bits) {
    pixels[tail++] = img_segment_pixel_t{bits, int16_t(x + dx), int16_t(y + dy)};
    if (dx < 0) xmin = std::min(xmin, x + dx);
    if (dx > 0) xmax = std::max(xmax, x + dx);
    if (dy > 0) ymax = std::max(ymax, y + dy);
  }
  void finish() {
    list[0] = tail - first;
    list[1] = pack_box(xmin, xmax, ymin, ymax);
    list += 2;
  }
  static int64_t pack_box(int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
    return int64_t(uint64_t(uint16_t(x0)) | uint64_t(uint16_t(x1)) << 16 |
                   uint64_t(uint16_t(y0)) << 32 | uint64_t(uint16_t(y1)) << 48);
  }
};

// ----------------------------------------------------------- segmentation

constexpr int64_t max_coordinate = 32767;

// A segmentation object with room for NPIXELS pixel records, no segments
// and a zero count; null with ENOMEM.
img_segmentation_t *new_object(int64_t npixels, int64_t width, int64_t height) {
  const size_t limit = (SIZE_MAX - sizeof(img_segmentation_t)) / sizeof(img_segment_pixel_t);
  if (npixels < 0 || uint64_t(npixels) > limit) {
    errno = ENOMEM;
    return nullptr;
  }
  const size_t size = sizeof(img_segmentation_t) + size_t(npixels) * sizeof(img_segment_pixel_t);
  auto *seg = static_cast<img_segmentation_t *>(mem_malloc(size));
  if (seg == nullptr) return nullptr;
  advise_huge_pages(seg, size);
  seg->nrefs = 0;
  seg->segments = nullptr;
  seg->number = 0;
  seg->image_width = width;
  seg->image_height = height;
  return seg;
}

// Room for NUMBER segment records, or null with ENOMEM.  The caller writes
// every field: a block that is not cleared first is touched once, not twice.
img_segment_t *new_segments(int64_t number) {
  if (uint64_t(number) > SIZE_MAX / sizeof(img_segment_t)) {
    errno = ENOMEM;
    return nullptr;
  }
  const size_t bytes = size_t(number) * sizeof(img_segment_t);
  void *block = mem_malloc(bytes);
  advise_huge_pages(block, bytes);
  return static_cast<img_segment_t *>(block);
}

// The threshold in the pixel type, converted as img_copy converts a double.
template <class T>
T threshold_as(double threshold) {
  T t;
  img_copy(1, 1, &threshold, IMG_DOUBLE, 0, 1, &t, pixel_code<T>::value, 0, 1);
  return t;
}

img_segmentation_t *fail(int code) {
  close_scratch_stack();
  errno = code;
  return nullptr;
}

img_segmentation_t *segment_image(const void *data, int type, int64_t offset, int64_t width,
                                  int64_t height, int64_t stride, double threshold) {
  if (open_scratch_stack() == nullptr) return nullptr;
  if (width <= 0 || height <= 0) return fail(EINVAL);
  if (width > max_coordinate || height > max_coordinate) return fail(EOVERFLOW);
  const int64_t n = width * height;
  auto *list =
      static_cast<int64_t *>(itemstack_push_dynamic(stack, size_t(2 * n) * sizeof(int64_t), 0));
  if (list == nullptr) return fail(errno);
  advise_huge_pages(list, size_t(2 * n) * sizeof(int64_t));
  auto *link = static_cast<uint8_t *>(itemstack_push_dynamic(stack, size_t(n), 0));
  if (link == nullptr) return fail(errno);
  if (!scalar_pixel_type(type)) return fail(EINVAL);
  const int status = dispatch_scalar(type, [&](auto tag) {
    using T = typename decltype(tag)::type;
    return build_links(static_cast<const T *>(data), offset, stride, link, 0, width, width, height,
                       threshold_as<T>(threshold));
  });
  if (status != 0) return fail(errno);
  img_segmentation_t *seg = new_object(n, width, height);
  if (seg == nullptr) return fail(errno);
  record_queue queue{seg->pixels, width, list};
  const int64_t number = traverse(link, width, height, queue);
  itemstack_drop(stack, 1);  // the link map, before the segment records
  img_segment_t *segments = new_segments(number);
  if (segments == nullptr) {
    const int code = errno;
    img_segmentation_unlink(seg);
    return fail(code);
  }
  img_segment_pixel_t *pixels = seg->pixels;
  for (int64_t k = 0; k < number; ++k) {
    img_segment_t &s = segments[k];
    const uint64_t box = uint64_t(list[2 * k + 1]);
    s.level = 0;
    s.users = 0;
    s.outgoing = nullptr;
    s.pixels = pixels;
    s.count = list[2 * k];
    s.xmin = int16_t(box);
    s.xmax = int16_t(box >> 16);
    s.ymin = int16_t(box >> 32);
    s.ymax = int16_t(box >> 48);
    s.width = s.xmax - s.xmin + 1;
    s.height = s.ymax - s.ymin + 1;
    s.xcen = double(s.xmin + s.xmax) * 0.5;
    s.ycen = double(s.ymin + s.ymax) * 0.5;
    pixels += s.count;
  }
  seg->segments = segments;
  seg->number = number;
  close_scratch_stack();
  return seg;
}

// ---------------------------------------------------------------- queries

template <int64_t img_segmentation_t::*field>
int64_t object_field(const img_segmentation_t *seg) {
  if (seg == nullptr) {
    errno = EFAULT;
    return 0;
  }
  return seg->*field;
}

bool bad_index(const img_segmentation_t *seg, int64_t index) {
  if (seg == nullptr) {
    errno = EFAULT;
    return true;
  }
  if (index < 0 || index >= seg->number) {
    errno = EINVAL;
    return true;
  }
  return false;
}

// Segment K of SEG, K checked by the caller.
const img_segment_t &segment_at(const img_segmentation_t *seg, int64_t k) {
  return seg->segments[k];
}

template <class V, V img_segment_t::*field>
V field_of(const img_segmentation_t *seg, int64_t index) {
  return one_field(seg, index, segment_at, field);
}

template <class V, V img_segment_t::*field>
int fields_of(const img_segmentation_t *seg, V *out, int64_t length) {
  return all_fields(seg, out, length, segment_at, field, empty_out::refused);
}

template <class P, P img_segment_pixel_t::*field>
int pixels_of(const img_segmentation_t *seg, int64_t index, int64_t *out, int64_t length) {
  if (seg == nullptr || out == nullptr) {
    errno = EFAULT;
    return -1;
  }
  if (bad_index(seg, index)) return -1;
  const img_segment_t &s = seg->segments[index];
  if (length != s.count) {
    errno = EINVAL;
    return -1;
  }
  for (int64_t i = 0; i < length; ++i) out[i] = int64_t(s.pixels[i].*field);
  return 0;
}

}  // namespace
}  // namespace rastix

using namespace rastix;

// The ten map builders: one template, instantiated under their names.
extern "C" int build_links_i8(const int8_t *src, int64_t so, int64_t ss, uint8_t *link, int64_t lo,
                       int64_t ls, int64_t w, int64_t h, int8_t t) {
  return build_links(src, so, ss, link, lo, ls, w, h, t);
}
extern "C" int build_links_u8(const uint8_t *src, int64_t so, int64_t ss, uint8_t *link, int64_t lo,
                       int64_t ls, int64_t w, int64_t h, uint8_t t) {
  return build_links(src, so, ss, link, lo, ls, w, h, t);
}
extern "C" int build_links_i16(const int16_t *src, int64_t so, int64_t ss, uint8_t *link, int64_t lo,
                       int64_t ls, int64_t w, int64_t h, int16_t t) {
  return build_links(src, so, ss, link, lo, ls, w, h, t);
}
extern "C" int build_links_u16(const uint16_t *src, int64_t so, int64_t ss, uint8_t *link, int64_t lo,
                       int64_t ls, int64_t w, int64_t h, uint16_t t) {
  return build_links(src, so, ss, link, lo, ls, w, h, t);
}
extern "C" int build_links_i32(const int32_t *src, int64_t so, int64_t ss, uint8_t *link, int64_t lo,
                       int64_t ls, int64_t w, int64_t h, int32_t t) {
  return build_links(src, so, ss, link, lo, ls, w, h, t);
}
extern "C" int build_links_u32(const uint32_t *src, int64_t so, int64_t ss, uint8_t *link, int64_t lo,
                       int64_t ls, int64_t w, int64_t h, uint32_t t) {
  return build_links(src, so, ss, link, lo, ls, w, h, t);
}
extern "C" int build_links_i64(const int64_t *src, int64_t so, int64_t ss, uint8_t *link, int64_t lo,
                       int64_t ls, int64_t w, int64_t h, int64_t t) {
  return build_links(src, so, ss, link, lo, ls, w, h, t);
}
extern "C" int build_links_u64(const uint64_t *src, int64_t so, int64_t ss, uint8_t *link, int64_t lo,
                       int64_t ls, int64_t w, int64_t h, uint64_t t) {
  return build_links(src, so, ss, link, lo, ls, w, h, t);
}
extern "C" int build_links_f(const float *src, int64_t so, int64_t ss, uint8_t *link, int64_t lo,
                       int64_t ls, int64_t w, int64_t h, float t) {
  return build_links(src, so, ss, link, lo, ls, w, h, t);
}
extern "C" int build_links_d(const double *src, int64_t so, int64_t ss, uint8_t *link, int64_t lo,
                       int64_t ls, int64_t w, int64_t h, double t) {
  return build_links(src, so, ss, link, lo, ls, w, h, t);
}

extern "C" int64_t img_segment_from_links(uint8_t *link, int64_t width, int64_t height,
                                          int64_t *list) {
  if (width <= 0 || height <= 0) return 0;
  index_queue queue{link, list, list, list};
  return traverse(link, width, height, queue);
}

extern "C" img_segmentation_t *img_segmentation_new(const void *data, int type, int64_t offset,
                                                    int64_t width, int64_t height, int64_t stride,
                                                    double threshold) {
  return segment_image(data, type, offset, width, height, stride, threshold);
}

extern "C" img_segmentation_t *img_segmentation_link(img_segmentation_t *seg) {
  if (seg != nullptr) ++seg->nrefs;
  return seg;
}

extern "C" void img_segmentation_unlink(img_segmentation_t *seg) {
  if (seg == nullptr) return;
  if (--seg->nrefs <= 0) {
    mem_free(seg->segments);
    mem_free(seg);
  }
}

extern "C" int img_segmentation_get_nrefs(const img_segmentation_t *seg) {
  return seg == nullptr ? -1 : seg->nrefs;
}

extern "C" img_segmentation_t *img_segmentation_select(const img_segmentation_t *seg,
                                                       const int64_t *index, int64_t number) {
  if (seg == nullptr || index == nullptr) {
    errno = EFAULT;
    return nullptr;
  }
  if (number <= 0) {
    errno = EINVAL;
    return nullptr;
  }
  int64_t total = 0;
  for (int64_t i = 0; i < number; ++i) {
    if (index[i] < 0 || index[i] >= seg->number) {
      errno = EINVAL;
      return nullptr;
    }
    total += seg->segments[index[i]].count;
  }
  img_segmentation_t *copy = new_object(total, seg->image_width, seg->image_height);
  if (copy == nullptr) return nullptr;
  copy->segments = new_segments(number);
  if (copy->segments == nullptr) {
    const int code = errno;
    img_segmentation_unlink(copy);
    errno = code;
    return nullptr;
  }
  copy->number = number;
  img_segment_pixel_t *pixels = copy->pixels;
  for (int64_t i = 0; i < number; ++i) {
    const img_segment_t &s = seg->segments[index[i]];
    copy->segments[i] = s;
    std::memcpy(pixels, s.pixels, size_t(s.count) * sizeof(img_segment_pixel_t));
    copy->segments[i].pixels = pixels;
    pixels += s.count;
  }
  return copy;
}

extern "C" int64_t img_segmentation_get_number(const img_segmentation_t *seg) {
  return object_field<&img_segmentation_t::number>(seg);
}

extern "C" int64_t img_segmentation_get_image_width(const img_segmentation_t *seg) {
  return object_field<&img_segmentation_t::image_width>(seg);
}

extern "C" int64_t img_segmentation_get_image_height(const img_segmentation_t *seg) {
  return object_field<&img_segmentation_t::image_height>(seg);
}

// The segment fields, one segment at a time and all at once.
extern "C" int64_t img_segmentation_get_count(const img_segmentation_t *seg, int64_t index) {
  return field_of<int64_t, &img_segment_t::count>(seg, index);
}
extern "C" int img_segmentation_get_counts(const img_segmentation_t *seg, int64_t *out, int64_t length) {
  return fields_of<int64_t, &img_segment_t::count>(seg, out, length);
}
extern "C" int64_t img_segmentation_get_xmin(const img_segmentation_t *seg, int64_t index) {
  return field_of<int64_t, &img_segment_t::xmin>(seg, index);
}
extern "C" int img_segmentation_get_xmins(const img_segmentation_t *seg, int64_t *out, int64_t length) {
  return fields_of<int64_t, &img_segment_t::xmin>(seg, out, length);
}
extern "C" int64_t img_segmentation_get_xmax(const img_segmentation_t *seg, int64_t index) {
  return field_of<int64_t, &img_segment_t::xmax>(seg, index);
}
extern "C" int img_segmentation_get_xmaxs(const img_segmentation_t *seg, int64_t *out, int64_t length) {
  return fields_of<int64_t, &img_segment_t::xmax>(seg, out, length);
}
extern "C" int64_t img_segmentation_get_ymin(const img_segmentation_t *seg, int64_t index) {
  return field_of<int64_t, &img_segment_t::ymin>(seg, index);
}
extern "C" int img_segmentation_get_ymins(const img_segmentation_t *seg, int64_t *out, int64_t length) {
  return fields_of<int64_t, &img_segment_t::ymin>(seg, out, length);
}
extern "C" int64_t img_segmentation_get_ymax(const img_segmentation_t *seg, int64_t index) {
  return field_of<int64_t, &img_segment_t::ymax>(seg, index);
}
extern "C" int img_segmentation_get_ymaxs(const img_segmentation_t *seg, int64_t *out, int64_t length) {
  return fields_of<int64_t, &img_segment_t::ymax>(seg, out, length);
}
extern "C" int64_t img_segmentation_get_width(const img_segmentation_t *seg, int64_t index) {
  return field_of<int64_t, &img_segment_t::width>(seg, index);
}
extern "C" int img_segmentation_get_widths(const img_segmentation_t *seg, int64_t *out, int64_t length) {
  return fields_of<int64_t, &img_segment_t::width>(seg, out, length);
}
extern "C" int64_t img_segmentation_get_height(const img_segmentation_t *seg, int64_t index) {
  return field_of<int64_t, &img_segment_t::height>(seg, index);
}
extern "C" int img_segmentation_get_heights(const img_segmentation_t *seg, int64_t *out, int64_t length) {
  return fields_of<int64_t, &img_segment_t::height>(seg, out, length);
}
extern "C" double img_segmentation_get_xcen(const img_segmentation_t *seg, int64_t index) {
  return field_of<double, &img_segment_t::xcen>(seg, index);
}
extern "C" int img_segmentation_get_xcens(const img_segmentation_t *seg, double *out, int64_t length) {
  return fields_of<double, &img_segment_t::xcen>(seg, out, length);
}
extern "C" double img_segmentation_get_ycen(const img_segmentation_t *seg, int64_t index) {
  return field_of<double, &img_segment_t::ycen>(seg, index);
}
extern "C" int img_segmentation_get_ycens(const img_segmentation_t *seg, double *out, int64_t length) {
  return fields_of<double, &img_segment_t::ycen>(seg, out, length);
}

extern "C" int img_segmentation_get_x(const img_segmentation_t *seg, int64_t index, int64_t *out,
                                      int64_t length) {
  return pixels_of<int16_t, &img_segment_pixel_t::x>(seg, index, out, length);
}

extern "C" int img_segmentation_get_y(const img_segmentation_t *seg, int64_t index, int64_t *out,
                                      int64_t length) {
  return pixels_of<int16_t, &img_segment_pixel_t::y>(seg, index, out, length);
}

extern "C" int img_segmentation_get_link(const img_segmentation_t *seg, int64_t index,
                                         int64_t *out, int64_t length) {
  return pixels_of<uint16_t, &img_segment_pixel_t::link>(seg, index, out, length);
}
