// segmentation.cpp -- neighbour link maps, their breadth-first traversal
// into segments, and segmentations: construction, reference counting,
// selection and queries (see the segmentation section of rastix.h).
#include "pixel.hpp"

#include "alloc.hpp"
#include "fields.hpp"
#include "scratch_stack.hpp"
#include "threads.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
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

// ----------------------------------------------------------- segment table

// What a segmentation keeps of each segment while no segment records are
// asked for: the index of its first pixel record and its bounding box,
// four 16-bit coordinates packed as xmin | xmax << 16 | ymin << 32 |
// ymax << 48.  A table holds NUMBER + 1 entries; the last one's FIRST is
// the number of pixel records, so a count is a difference of neighbours.
struct segment_entry {
  int64_t first;
  uint64_t box;
};

constexpr uint64_t pack_box(int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
  return uint64_t(uint16_t(x0)) | uint64_t(uint16_t(x1)) << 16 | uint64_t(uint16_t(y0)) << 32 |
         uint64_t(uint16_t(y1)) << 48;
}

// Coordinate I of a packed box: 0 xmin, 1 xmax, 2 ymin, 3 ymax.
constexpr int64_t box_at(uint64_t box, int i) { return int64_t((box >> (16 * i)) & 0xFFFF); }

constexpr uint64_t merge_boxes(uint64_t a, uint64_t b) {
  return pack_box(std::min(box_at(a, 0), box_at(b, 0)), std::max(box_at(a, 1), box_at(b, 1)),
                  std::min(box_at(a, 2), box_at(b, 2)), std::max(box_at(a, 3), box_at(b, 3)));
}

// The part of a segmentation's block in front of its public header: the
// segment table, which the public records (SEGMENTS) are made from on
// request.
struct segmentation_front {
  segment_entry *table;
  int64_t unused;  // keeps the header 16-byte aligned
};
static_assert(sizeof(segmentation_front) % alignof(img_segmentation_t) == 0, "header alignment");

segmentation_front *front_of(const img_segmentation_t *seg) {
  return reinterpret_cast<segmentation_front *>(
      const_cast<char *>(reinterpret_cast<const char *>(seg)) - sizeof(segmentation_front));
}

const segment_entry *table_of(const img_segmentation_t *seg) { return front_of(seg)->table; }

// The fields of segment K, as its record would hold them.
struct segment_stats {
  int64_t count, xmin, xmax, ymin, ymax, width, height;
  double xcen, ycen;
};

inline segment_stats stats_of(const img_segmentation_t *seg, int64_t k) {
  const segment_entry *t = table_of(seg);
  const uint64_t box = t[k].box;
  segment_stats s;
  s.count = t[k + 1].first - t[k].first;
  s.xmin = box_at(box, 0);
  s.xmax = box_at(box, 1);
  s.ymin = box_at(box, 2);
  s.ymax = box_at(box, 3);
  s.width = s.xmax - s.xmin + 1;
  s.height = s.ymax - s.ymin + 1;
  s.xcen = double(s.xmin + s.xmax) * 0.5;
  s.ycen = double(s.ymin + s.ymax) * 0.5;
  return s;
}

// ------------------------------------------------------- band traversal

// The traversal of a band of rows Y0 .. Y1 - 1 of the link map, as if the
// image were the band alone: links across its first row's top or its last
// row's bottom are not followed.  Its segments (parts, of the image's
// segments) come in the raster order of their first pixel, each one's
// pixel records in breadth-first order, and the records themselves are
// the queue, so a popped record gives the coordinates of its neighbours
// without a division.  The first pixel of a part has its smallest y, so
// only three bounds of its box move.  Parts linked across the band's
// edges are listed as crossing, and the columns where they are linked
// note which crossing part is there (TOP, BOTTOM), to be joined with the
// neighbouring bands.  With the band the whole image, nothing crosses.
struct band_parts {
  int64_t y0 = 0, y1 = 0;
  img_segment_pixel_t *records = nullptr;  // the band's pixel records
  segment_entry *parts = nullptr;  // NUMBER + 1 entries (room for a part a pixel);
                                   // FIRST indexes RECORDS
  int64_t number = 0;
  int64_t *crossing = nullptr;  // the crossing parts, in order
  int64_t crossings = 0, crossing_capacity = 0;
  uint32_t *top = nullptr;     // per column of row Y0 linked upwards: its crossing part
  uint32_t *bottom = nullptr;  // per column of row Y1 - 1 linked downwards
  bool failed = false;
};

// Makes room for NEEDED entries of ARRAY, doubling; false with ENOMEM.
template <class E>
bool reserve(E *&array, int64_t &capacity, int64_t needed) {
  if (needed <= capacity) return true;
  const int64_t room = std::max({needed, 2 * capacity, int64_t(64)});
  void *grown = mem_realloc(array, size_t(room) * sizeof(E));
  if (grown == nullptr) return false;
  array = static_cast<E *>(grown);
  capacity = room;
  return true;
}

void scan_band(uint8_t *link, int64_t width, band_parts &band) {
  constexpr uint64_t all_visited = 0x1010101010101010ull;
  const int64_t y0 = band.y0, last = band.y1 - 1;
  img_segment_pixel_t *const out = band.records;
  int64_t tail = 0;
  // The crossing index of the current part, listed on its first crossing link.
  auto crossing_index = [&](int64_t &cross) -> bool {
    if (cross >= 0) return true;
    if (!reserve(band.crossing, band.crossing_capacity, band.crossings + 1)) return false;
    cross = band.crossings;
    band.crossing[band.crossings++] = band.number - 1;
    return true;
  };
  for (int64_t y = y0; y <= last; ++y) {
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
      row[x] = uint8_t(first | IMG_LINK_VISITED);
      segment_entry &part = band.parts[band.number++];
      part.first = tail;
      out[tail++] = img_segment_pixel_t{first, int16_t(x), int16_t(y)};
      if (first == 0) {
        part.box = pack_box(x, x, y, y);
        continue;
      }
      int64_t head = tail - 1;
      int64_t xmin = x, xmax = x, ymax = y, cross = -1;
      do {
        // Field by field: each load lies within the store that wrote it.
        const int64_t px = out[head].x, py = out[head].y;
        const unsigned bits = out[head].link;
        ++head;
        const int64_t f = py * width + px;
        if (bits & IMG_LINK_LEFT) {
          const uint8_t b = link[f - 1];
          if (!(b & IMG_LINK_VISITED)) {
            link[f - 1] = uint8_t(b | IMG_LINK_VISITED);
            out[tail++] = img_segment_pixel_t{b, int16_t(px - 1), int16_t(py)};
            xmin = std::min(xmin, px - 1);
          }
        }
        if (bits & IMG_LINK_RIGHT) {
          const uint8_t b = link[f + 1];
          if (!(b & IMG_LINK_VISITED)) {
            link[f + 1] = uint8_t(b | IMG_LINK_VISITED);
            out[tail++] = img_segment_pixel_t{b, int16_t(px + 1), int16_t(py)};
            xmax = std::max(xmax, px + 1);
          }
        }
        if (bits & IMG_LINK_UP) {
          if (py == y0) {
            if (!crossing_index(cross)) {
              band.failed = true;
              return;
            }
            band.top[px] = uint32_t(cross);
          } else {
            const uint8_t b = link[f - width];
            if (!(b & IMG_LINK_VISITED)) {
              link[f - width] = uint8_t(b | IMG_LINK_VISITED);
              out[tail++] = img_segment_pixel_t{b, int16_t(px), int16_t(py - 1)};
            }
          }
        }
        if (bits & IMG_LINK_DOWN) {
          if (py == last) {
            if (!crossing_index(cross)) {
              band.failed = true;
              return;
            }
            band.bottom[px] = uint32_t(cross);
          } else {
            const uint8_t b = link[f + width];
            if (!(b & IMG_LINK_VISITED)) {
              link[f + width] = uint8_t(b | IMG_LINK_VISITED);
              out[tail++] = img_segment_pixel_t{b, int16_t(px), int16_t(py + 1)};
              ymax = std::max(ymax, py + 1);
            }
          }
        }
      } while (head < tail);
      part.box = pack_box(xmin, xmax, y, ymax);
    }
  }
  band.parts[band.number].first = tail;
}

// The breadth-first traversal of one whole segment from its first pixel
// (X, Y), over a map whose every pixel the band traversals visited: here a
// pixel not yet queued is one whose visited mark is still set, and the
// mark is cleared as it is queued.  Writes the segment's records to OUT.
void retrace_segment(uint8_t *link, int64_t width, int64_t x, int64_t y, img_segment_pixel_t *out) {
  constexpr uint8_t low = 15;
  const int64_t i = y * width + x;
  out[0] = img_segment_pixel_t{uint16_t(link[i] & low), int16_t(x), int16_t(y)};
  link[i] = uint8_t(link[i] & low);
  int64_t head = 0, tail = 1;
  auto visit = [&](int64_t g, int64_t gx, int64_t gy) {
    const uint8_t b = link[g];
    if (!(b & IMG_LINK_VISITED)) return;
    link[g] = uint8_t(b & low);
    out[tail++] = img_segment_pixel_t{uint16_t(b & low), int16_t(gx), int16_t(gy)};
  };
  while (head < tail) {
    const int64_t px = out[head].x, py = out[head].y;
    const unsigned bits = out[head].link;
    ++head;
    const int64_t f = py * width + px;
    if (bits & IMG_LINK_LEFT) visit(f - 1, px - 1, py);
    if (bits & IMG_LINK_RIGHT) visit(f + 1, px + 1, py);
    if (bits & IMG_LINK_UP) visit(f - width, px, py - 1);
    if (bits & IMG_LINK_DOWN) visit(f + width, px, py + 1);
  }
}

// ----------------------------------------------------------- segmentation

constexpr int64_t max_coordinate = 32767;

// Images smaller than this many pixels a band are traversed in one band.
constexpr int64_t min_band_pixels = int64_t(1) << 17;

// A segmentation object with room for NPIXELS pixel records, no segments,
// no table and a zero count; null with ENOMEM.
img_segmentation_t *new_object(int64_t npixels, int64_t width, int64_t height) {
  constexpr size_t head = sizeof(segmentation_front) + sizeof(img_segmentation_t);
  const size_t limit = (SIZE_MAX - head) / sizeof(img_segment_pixel_t);
  if (npixels < 0 || uint64_t(npixels) > limit) {
    errno = ENOMEM;
    return nullptr;
  }
  void *block = mem_take(head + size_t(npixels) * sizeof(img_segment_pixel_t));
  if (block == nullptr) return nullptr;
  auto *front = static_cast<segmentation_front *>(block);
  front->table = nullptr;
  front->unused = 0;
  auto *seg = reinterpret_cast<img_segmentation_t *>(static_cast<char *>(block) +
                                                     sizeof(segmentation_front));
  seg->nrefs = 0;
  seg->segments = nullptr;
  seg->number = 0;
  seg->image_width = width;
  seg->image_height = height;
  return seg;
}

void free_object(img_segmentation_t *seg) {
  segmentation_front *front = front_of(seg);
  mem_free(seg->segments);
  mem_give(front->table);
  mem_give(front);
}

// Room for NUMBER + 1 table entries, or null with ENOMEM.
segment_entry *new_table(int64_t number) {
  if (number < 0 || uint64_t(number) >= SIZE_MAX / sizeof(segment_entry)) {
    errno = ENOMEM;
    return nullptr;
  }
  return static_cast<segment_entry *>(mem_take(size_t(number + 1) * sizeof(segment_entry)));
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

// The bands of one construction, released with the scratch stack.
struct band_set {
  int64_t count;
  band_parts *band;
};

void destroy_band_set(void *data) {
  auto *set = static_cast<band_set *>(data);
  for (int64_t b = 0; b < set->count; ++b) {
    mem_give(set->band[b].parts);
    mem_free(set->band[b].crossing);
  }
  mem_free(set);
}

band_set *push_band_set(int64_t count) {
  void *block = mem_calloc(1, sizeof(band_set) + size_t(count) * sizeof(band_parts));
  if (block == nullptr) return nullptr;
  auto *set = static_cast<band_set *>(block);
  set->count = count;
  set->band = reinterpret_cast<band_parts *>(static_cast<char *>(block) + sizeof(band_set));
  for (int64_t b = 0; b < count; ++b) new (&set->band[b]) band_parts();
  if (itemstack_push(stack, set, destroy_band_set) != 0) {
    mem_free(block);
    return nullptr;
  }
  return set;
}

// A crossing part of a several-band traversal, numbered over all bands in
// the order of their parts (which is the raster order of their first
// pixels): the parts joined across band edges make one segment, whose
// first part is the one with the smallest number, its root.
struct crossing_part {
  int64_t parent;     // union-find link, toward the smaller number
  int64_t band, part;
  int64_t total;      // for a root: the segment's pixel count
  uint64_t box;       // for a root: the segment's box
  int64_t out;        // for a root: its first record in the result
};

int64_t find_root(crossing_part *c, int64_t i) {
  while (c[i].parent != i) {
    c[i].parent = c[c[i].parent].parent;
    i = c[i].parent;
  }
  return i;
}

void unite(crossing_part *c, int64_t a, int64_t b) {
  a = find_root(c, a);
  b = find_root(c, b);
  if (a < b) c[b].parent = a;
  if (b < a) c[a].parent = b;
}

// The segments of several bands, made into the image's: crossing parts
// joined across the band edges, the segments numbered in the raster order
// of their first pixel as one traversal of the whole image numbers them,
// each segment's records written to PIXELS in that order (the parts that
// cross nothing copied, the joined segments traversed again whole), and
// the table returned (null with ENOMEM).
segment_entry *join_bands(band_set &set, uint8_t *link, int64_t width, img_segment_pixel_t *pixels,
                          int64_t *number) {
  const int64_t bands = set.count;
  band_parts *band = set.band;
  // Per band: its first crossing part, its segments and pixels once
  // joined, and where these begin in the result; one more for the ends.
  auto *sums = static_cast<int64_t *>(
      itemstack_push_dynamic(stack, size_t(5 * (bands + 1)) * sizeof(int64_t), 1));
  if (sums == nullptr) return nullptr;
  int64_t *crossing_base = sums, *kept = sums + (bands + 1), *pixel_total = sums + 2 * (bands + 1);
  int64_t *first_segment = sums + 3 * (bands + 1), *first_pixel = sums + 4 * (bands + 1);
  for (int64_t b = 0; b < bands; ++b) crossing_base[b + 1] = crossing_base[b] + band[b].crossings;
  const int64_t crossings = crossing_base[bands];
  auto *c = static_cast<crossing_part *>(itemstack_push_dynamic(
      stack, size_t(std::max<int64_t>(crossings, 1)) * (sizeof(crossing_part) + sizeof(int64_t)), 0));
  if (c == nullptr) return nullptr;
  auto *roots = reinterpret_cast<int64_t *>(c + crossings);
  for (int64_t b = 0; b < bands; ++b)
    for (int64_t i = 0; i < band[b].crossings; ++i) {
      crossing_part &p = c[crossing_base[b] + i];
      p.parent = crossing_base[b] + i;
      p.band = b;
      p.part = band[b].crossing[i];
      p.total = 0;
      p.box = band[b].parts[p.part].box;
      p.out = 0;
    }
  for (int64_t b = 0; b + 1 < bands; ++b) {
    const uint8_t *row = link + (band[b].y1 - 1) * width;
    for (int64_t x = 0; x < width; ++x)
      if (row[x] & IMG_LINK_DOWN)
        unite(c, crossing_base[b] + band[b].bottom[x], crossing_base[b + 1] + band[b + 1].top[x]);
  }
  // Every part's parent is at most its own number, so one pass in order
  // points each at its root and sums the roots' counts and boxes.
  for (int64_t b = 0; b < bands; ++b) {
    kept[b] = band[b].number;
    pixel_total[b] = (band[b].y1 - band[b].y0) * width;
  }
  int64_t nroots = 0;
  for (int64_t i = 0; i < crossings; ++i) {
    crossing_part &p = c[i];
    p.parent = c[p.parent].parent;
    const segment_entry *parts = band[p.band].parts;
    const int64_t count = parts[p.part + 1].first - parts[p.part].first;
    crossing_part &root = c[p.parent];
    root.total += count;
    root.box = merge_boxes(root.box, p.box);
    pixel_total[p.band] -= count;
    if (p.parent == i) {
      roots[nroots++] = i;
    } else {
      --kept[p.band];
    }
  }
  for (int64_t r = 0; r < nroots; ++r) pixel_total[c[roots[r]].band] += c[roots[r]].total;
  for (int64_t b = 0; b < bands; ++b) {
    first_segment[b + 1] = first_segment[b] + kept[b];
    first_pixel[b + 1] = first_pixel[b] + pixel_total[b];
  }
  const int64_t total = first_segment[bands];
  segment_entry *table = new_table(total);
  if (table == nullptr) return nullptr;
  table[total].first = first_pixel[bands];

  // Each band's segments in order: the runs of parts that cross nothing
  // copied as they are, room left for each joined segment it starts.
  run_parts(bands, int(bands), [&](int64_t b, int) {
    const band_parts &bp = band[b];
    int64_t k = first_segment[b], out = first_pixel[b];
    int64_t next = 0, run_from = 0, run_to = out;
    auto copy_run = [&] {
      std::memcpy(pixels + run_to, bp.records + run_from,
                  size_t(out - run_to) * sizeof(img_segment_pixel_t));
    };
    for (int64_t j = 0; j < bp.number; ++j) {
      if (next < bp.crossings && bp.crossing[next] == j) {
        copy_run();
        const int64_t i = crossing_base[b] + next++;
        if (c[i].parent == i) {
          table[k++] = segment_entry{out, c[i].box};
          c[i].out = out;
          out += c[i].total;
        }
        run_from = bp.parts[j + 1].first;
        run_to = out;
        continue;
      }
      table[k++] = segment_entry{out, bp.parts[j].box};
      out += bp.parts[j + 1].first - bp.parts[j].first;
    }
    copy_run();
  });

  // The joined segments, largest first, each on one thread.
  std::sort(roots, roots + nroots, [&](int64_t a, int64_t b) { return c[a].total > c[b].total; });
  std::atomic<int64_t> taken{0};
  if (nroots > 0)
    run_parts(std::min(nroots, bands), int(bands), [&](int64_t, int) {
      for (int64_t r; (r = taken.fetch_add(1)) < nroots;) {
        const crossing_part &p = c[roots[r]];
        const img_segment_pixel_t start = band[p.band].records[band[p.band].parts[p.part].first];
        retrace_segment(link, width, start.x, start.y, pixels + p.out);
      }
    });
  *number = total;
  return table;
}

// A block of SIZE bytes from mem_take, pushed on the scratch stack; null
// with ENOMEM.
void *push_taken(size_t size) {
  void *block = mem_take(size);
  if (block != nullptr && itemstack_push(stack, block, mem_give) != 0) {
    mem_give(block);
    return nullptr;
  }
  return block;
}

img_segmentation_t *segment_image(const void *data, int type, int64_t offset, int64_t width,
                                  int64_t height, int64_t stride, double threshold) {
  if (open_scratch_stack() == nullptr) return nullptr;
  if (width <= 0 || height <= 0) return fail(EINVAL);
  if (width > max_coordinate || height > max_coordinate) return fail(EOVERFLOW);
  const int64_t n = width * height;
  auto *link = static_cast<uint8_t *>(push_taken(size_t(n)));
  if (link == nullptr) return fail(errno);
  if (!scalar_pixel_type(type)) return fail(EINVAL);
  const int status = dispatch_scalar(type, [&](auto tag) {
    using T = typename decltype(tag)::type;
    return build_links(static_cast<const T *>(data), offset, stride, link, 0, width, width, height,
                       threshold_as<T>(threshold));
  });
  if (status != 0) return fail(errno);

  const int64_t min_rows = std::max<int64_t>(1, min_band_pixels / width);
  const int64_t bands = part_count(height, min_rows);
  band_set *set = push_band_set(bands);
  if (set == nullptr) return fail(errno);
  img_segmentation_t *seg = new_object(n, width, height);
  if (seg == nullptr) return fail(errno);
  img_segment_pixel_t *records = seg->pixels;
  if (bands > 1) {
    records = static_cast<img_segment_pixel_t *>(push_taken(size_t(n) * sizeof(img_segment_pixel_t)));
    auto *edges = static_cast<uint32_t *>(
        itemstack_push_dynamic(stack, size_t(2 * bands * width) * sizeof(uint32_t), 0));
    if (records == nullptr || edges == nullptr) {
      const int code = errno;
      free_object(seg);
      return fail(code);
    }
    for (int64_t b = 0; b < bands; ++b) {
      set->band[b].top = edges + 2 * b * width;
      set->band[b].bottom = edges + (2 * b + 1) * width;
    }
  }
  for (int64_t b = 0; b < bands; ++b) {
    band_parts &bp = set->band[b];
    bp.y0 = part_begin(height, bands, b);
    bp.y1 = part_begin(height, bands, b + 1);
    bp.records = records + bp.y0 * width;
    bp.parts = static_cast<segment_entry *>(
        mem_take(size_t((bp.y1 - bp.y0) * width + 1) * sizeof(segment_entry)));
    if (bp.parts == nullptr) {
      free_object(seg);
      return fail(ENOMEM);
    }
  }
  run_parts(bands, int(bands), [&](int64_t b, int) { scan_band(link, width, set->band[b]); });
  for (int64_t b = 0; b < bands; ++b)
    if (set->band[b].failed) {
      free_object(seg);
      return fail(ENOMEM);
    }

  segment_entry *table;
  int64_t number;
  if (bands == 1) {
    // The one band's parts are the segments, its records the result's.
    band_parts &bp = set->band[0];
    number = bp.number;
    table = bp.parts;
    bp.parts = nullptr;
  } else {
    table = join_bands(*set, link, width, seg->pixels, &number);
    if (table == nullptr) {
      const int code = errno;
      free_object(seg);
      return fail(code);
    }
  }
  front_of(seg)->table = table;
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

template <class V, V segment_stats::*field>
V field_of(const img_segmentation_t *seg, int64_t index) {
  return one_field(seg, index, stats_of, field);
}

template <class V, V segment_stats::*field>
int fields_of(const img_segmentation_t *seg, V *out, int64_t length) {
  return all_fields(seg, out, length, stats_of, field, empty_out::refused);
}

template <class P, P img_segment_pixel_t::*field>
int pixels_of(const img_segmentation_t *seg, int64_t index, int64_t *out, int64_t length) {
  if (seg == nullptr || out == nullptr) {
    errno = EFAULT;
    return -1;
  }
  if (bad_index(seg, index)) return -1;
  const segment_entry *t = table_of(seg);
  if (length != t[index + 1].first - t[index].first) {
    errno = EINVAL;
    return -1;
  }
  const img_segment_pixel_t *p = seg->pixels + t[index].first;
  for (int64_t i = 0; i < length; ++i) out[i] = int64_t(p[i].*field);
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
  if (--seg->nrefs <= 0) free_object(seg);
}

extern "C" int img_segmentation_get_nrefs(const img_segmentation_t *seg) {
  return seg == nullptr ? -1 : seg->nrefs;
}

extern "C" img_segment_t *img_segmentation_get_records(img_segmentation_t *seg) {
  if (seg == nullptr) {
    errno = EFAULT;
    return nullptr;
  }
  if (seg->segments != nullptr || seg->number == 0) return seg->segments;
  if (uint64_t(seg->number) > SIZE_MAX / sizeof(img_segment_t)) {
    errno = ENOMEM;
    return nullptr;
  }
  auto *records = static_cast<img_segment_t *>(mem_malloc(size_t(seg->number) * sizeof(img_segment_t)));
  if (records == nullptr) return nullptr;
  const segment_entry *t = table_of(seg);
  for (int64_t k = 0; k < seg->number; ++k) {
    const segment_stats s = stats_of(seg, k);
    img_segment_t &r = records[k];
    r.level = 0;
    r.users = 0;
    r.outgoing = nullptr;
    r.xcen = s.xcen;
    r.ycen = s.ycen;
    r.pixels = seg->pixels + t[k].first;
    r.count = s.count;
    r.xmin = s.xmin;
    r.xmax = s.xmax;
    r.ymin = s.ymin;
    r.ymax = s.ymax;
    r.width = s.width;
    r.height = s.height;
  }
  seg->segments = records;
  return records;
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
  const segment_entry *from = table_of(seg);
  int64_t total = 0;
  for (int64_t i = 0; i < number; ++i) {
    if (index[i] < 0 || index[i] >= seg->number) {
      errno = EINVAL;
      return nullptr;
    }
    total += from[index[i] + 1].first - from[index[i]].first;
  }
  img_segmentation_t *copy = new_object(total, seg->image_width, seg->image_height);
  if (copy == nullptr) return nullptr;
  segment_entry *table = new_table(number);
  if (table == nullptr) {
    const int code = errno;
    free_object(copy);
    errno = code;
    return nullptr;
  }
  front_of(copy)->table = table;
  copy->number = number;
  int64_t at = 0;
  for (int64_t i = 0; i < number; ++i) {
    const segment_entry &s = from[index[i]];
    const int64_t count = from[index[i] + 1].first - s.first;
    table[i] = segment_entry{at, s.box};
    std::memcpy(copy->pixels + at, seg->pixels + s.first, size_t(count) * sizeof(img_segment_pixel_t));
    at += count;
  }
  table[number].first = at;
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
  return field_of<int64_t, &segment_stats::count>(seg, index);
}
extern "C" int img_segmentation_get_counts(const img_segmentation_t *seg, int64_t *out, int64_t length) {
  return fields_of<int64_t, &segment_stats::count>(seg, out, length);
}
extern "C" int64_t img_segmentation_get_xmin(const img_segmentation_t *seg, int64_t index) {
  return field_of<int64_t, &segment_stats::xmin>(seg, index);
}
extern "C" int img_segmentation_get_xmins(const img_segmentation_t *seg, int64_t *out, int64_t length) {
  return fields_of<int64_t, &segment_stats::xmin>(seg, out, length);
}
extern "C" int64_t img_segmentation_get_xmax(const img_segmentation_t *seg, int64_t index) {
  return field_of<int64_t, &segment_stats::xmax>(seg, index);
}
extern "C" int img_segmentation_get_xmaxs(const img_segmentation_t *seg, int64_t *out, int64_t length) {
  return fields_of<int64_t, &segment_stats::xmax>(seg, out, length);
}
extern "C" int64_t img_segmentation_get_ymin(const img_segmentation_t *seg, int64_t index) {
  return field_of<int64_t, &segment_stats::ymin>(seg, index);
}
extern "C" int img_segmentation_get_ymins(const img_segmentation_t *seg, int64_t *out, int64_t length) {
  return fields_of<int64_t, &segment_stats::ymin>(seg, out, length);
}
extern "C" int64_t img_segmentation_get_ymax(const img_segmentation_t *seg, int64_t index) {
  return field_of<int64_t, &segment_stats::ymax>(seg, index);
}
extern "C" int img_segmentation_get_ymaxs(const img_segmentation_t *seg, int64_t *out, int64_t length) {
  return fields_of<int64_t, &segment_stats::ymax>(seg, out, length);
}
extern "C" int64_t img_segmentation_get_width(const img_segmentation_t *seg, int64_t index) {
  return field_of<int64_t, &segment_stats::width>(seg, index);
}
extern "C" int img_segmentation_get_widths(const img_segmentation_t *seg, int64_t *out, int64_t length) {
  return fields_of<int64_t, &segment_stats::width>(seg, out, length);
}
extern "C" int64_t img_segmentation_get_height(const img_segmentation_t *seg, int64_t index) {
  return field_of<int64_t, &segment_stats::height>(seg, index);
}
extern "C" int img_segmentation_get_heights(const img_segmentation_t *seg, int64_t *out, int64_t length) {
  return fields_of<int64_t, &segment_stats::height>(seg, out, length);
}
extern "C" double img_segmentation_get_xcen(const img_segmentation_t *seg, int64_t index) {
  return field_of<double, &segment_stats::xcen>(seg, index);
}
extern "C" int img_segmentation_get_xcens(const img_segmentation_t *seg, double *out, int64_t length) {
  return fields_of<double, &segment_stats::xcen>(seg, out, length);
}
extern "C" double img_segmentation_get_ycen(const img_segmentation_t *seg, int64_t index) {
  return field_of<double, &segment_stats::ycen>(seg, index);
}
extern "C" int img_segmentation_get_ycens(const img_segmentation_t *seg, double *out, int64_t length) {
  return fields_of<double, &segment_stats::ycen>(seg, out, length);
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
