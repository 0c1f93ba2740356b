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

// The first column from X on of ROW (WIDTH bytes of a link map) not yet
// visited, or WIDTH; visited pixels are skipped eight at a time.
inline int64_t next_unvisited(const uint8_t *row, int64_t x, int64_t width) {
  constexpr uint64_t all_visited = 0x1010101010101010ull;
  while (x + 8 <= width) {
    uint64_t word;
    std::memcpy(&word, row + x, 8);
    if ((word & all_visited) != all_visited) break;
    x += 8;
  }
  while (x < width && (row[x] & IMG_LINK_VISITED)) ++x;
  return x;
}

template <class Q>
int64_t traverse(uint8_t *link, int64_t width, int64_t height, Q &result) {
  Q queue = result;  // a local copy keeps the queue state in registers
  int64_t segments = 0;
  for (int64_t y = 0; y < height; ++y) {
    uint8_t *row = link + y * width;
    for (int64_t x = next_unvisited(row, 0, width); x < width; x = next_unvisited(row, x + 1, width)) {
      const uint8_t first = row[x];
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

// ------------------------------------------------------------ traversals

// The breadth-first traversal of one segment from its first pixel (X, Y),
// not yet visited, as in img_segment_from_links: the segment's pixel
// records are written to OUT in queue order, and they are the queue
// itself, so a popped record gives the coordinates of its neighbours
// without a division.  The first pixel has the smallest y of its segment,
// so only three bounds of the box move.
struct traced {
  int64_t count;
  uint64_t box;
};

inline traced trace_segment(uint8_t *link, int64_t width, int64_t x, int64_t y,
                            img_segment_pixel_t *out) {
  const uint8_t first = link[y * width + x];
  link[y * width + x] = uint8_t(first | IMG_LINK_VISITED);
  out[0] = img_segment_pixel_t{first, int16_t(x), int16_t(y)};
  if (first == 0) return traced{1, pack_box(x, x, y, y)};
  int64_t head = 0, tail = 1;
  int64_t xmin = x, xmax = x, ymax = y;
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
      const uint8_t b = link[f - width];
      if (!(b & IMG_LINK_VISITED)) {
        link[f - width] = uint8_t(b | IMG_LINK_VISITED);
        out[tail++] = img_segment_pixel_t{b, int16_t(px), int16_t(py - 1)};
      }
    }
    if (bits & IMG_LINK_DOWN) {
      const uint8_t b = link[f + width];
      if (!(b & IMG_LINK_VISITED)) {
        link[f + width] = uint8_t(b | IMG_LINK_VISITED);
        out[tail++] = img_segment_pixel_t{b, int16_t(px), int16_t(py + 1)};
        ymax = std::max(ymax, py + 1);
      }
    }
  } while (head < tail);
  return traced{tail, pack_box(xmin, xmax, y, ymax)};
}

// The whole map on one thread: segments started in raster order at every
// pixel not yet visited, their records written to OUT one after the other
// and their entries to TABLE (room for one a pixel, and one more).
// Returns the number of segments.
int64_t scan_image(uint8_t *link, int64_t width, int64_t height, img_segment_pixel_t *out,
                   segment_entry *table) {
  int64_t number = 0, tail = 0;
  for (int64_t y = 0; y < height; ++y) {
    uint8_t *row = link + y * width;
    for (int64_t x = next_unvisited(row, 0, width); x < width; x = next_unvisited(row, x + 1, width)) {
      const uint8_t first = row[x];
      segment_entry &entry = table[number++];
      entry.first = tail;
      if (first == 0) {  // most pixels of a noisy image: a segment alone
        row[x] = IMG_LINK_VISITED;
        out[tail++] = img_segment_pixel_t{0, int16_t(x), int16_t(y)};
        entry.box = pack_box(x, x, y, y);
        continue;
      }
      const traced t = trace_segment(link, width, x, y, out + tail);
      entry.box = t.box;
      tail += t.count;
    }
  }
  table[number].first = tail;
  return number;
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

// ------------------------------------------------------ several threads
//
// On several threads the segments are first labelled, band by band of
// rows, with a union-find over pixel indices that always links toward the
// smaller index: the root of a segment is then its first pixel in raster
// order, and the roots in increasing order are the segments in the order
// of one traversal.  The bands are joined along their edges, the pixels of
// every segment counted, the segments numbered and placed, and then each
// segment is traversed from its first pixel straight into its place, the
// segments shared out among the threads.  Labels are 32-bit: an image has
// fewer than 2^30 pixels.

uint32_t find_label(uint32_t *parent, uint32_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// Joins the sets of A and B; returns the root that was linked under the
// other (now no longer a root), or UINT32_MAX when they were one set.
uint32_t unite_labels(uint32_t *parent, uint32_t a, uint32_t b) {
  a = find_label(parent, a);
  b = find_label(parent, b);
  if (a == b) return UINT32_MAX;
  if (a > b) std::swap(a, b);
  parent[b] = a;
  return b;
}

// Labels rows Y0 .. Y1 - 1, links up from row Y0 left out, then points
// every pixel at its root within the band and counts the pixels of each
// root in COUNT (the parent of a pixel is never after it, so one pass in
// order does both).  Returns the number of roots.
int64_t label_band(const uint8_t *link, int64_t width, int64_t y0, int64_t y1, uint32_t *parent,
                   uint32_t *count) {
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t *row = link + y * width;
    const uint32_t base = uint32_t(y * width);
    const unsigned up_bit = y > y0 ? IMG_LINK_UP : 0;
    uint32_t root = 0;  // the root of the left neighbour's set
    for (int64_t x = 0; x < width; ++x) {
      const uint32_t i = base + uint32_t(x);
      const unsigned bits = row[x];
      if (bits & IMG_LINK_LEFT) {
        if (bits & up_bit) {
          const uint32_t above = find_label(parent, i - uint32_t(width));
          if (above < root) {
            parent[root] = above;
            root = above;
          } else if (above > root) {
            parent[above] = root;
          }
        }
      } else {
        root = bits & up_bit ? find_label(parent, i - uint32_t(width)) : i;
      }
      parent[i] = root;
    }
  }
  int64_t roots = 0;
  for (uint32_t i = uint32_t(y0 * width), end = uint32_t(y1 * width); i < end; ++i) {
    const uint32_t root = parent[parent[i]];
    parent[i] = root;
    count[i] = 0;
    ++count[root];
    roots += root == i;
  }
  return roots;
}

struct band_sums {
  int64_t y0, y1;
  int64_t roots;   // segments whose first pixel lies in the band
  int64_t pixels;  // their pixels
  int64_t first_segment, first_pixel;  // in the result
};

// The segments on the threads: bands labelled, joined, counted, numbered,
// then traversed into PIXELS.  Returns the table (NUMBER + 1 entries), or
// null with ENOMEM.
segment_entry *segment_on_threads(uint8_t *link, int64_t width, int64_t height, int64_t bands,
                                  img_segment_pixel_t *pixels, int64_t *number) {
  const int64_t n = width * height;
  auto *parent = static_cast<uint32_t *>(push_taken(size_t(n) * sizeof(uint32_t)));
  auto *count = static_cast<uint32_t *>(push_taken(size_t(n) * sizeof(uint32_t)));
  auto *band = static_cast<band_sums *>(
      itemstack_push_dynamic(stack, size_t(bands) * sizeof(band_sums), 1));
  // The roots linked under another across an edge, then the roots of the
  // segments that cross an edge (JOINED), both at most a pixel a column.
  auto *linked = static_cast<uint32_t *>(
      itemstack_push_dynamic(stack, size_t(2 * bands * width + 1) * sizeof(uint32_t), 0));
  // Runs of segments for the traversals: their first segments, then the
  // order they are taken in.
  const int64_t most_runs = 16 * bands;
  auto *run_start = static_cast<int64_t *>(
      itemstack_push_dynamic(stack, size_t(2 * most_runs + 2) * sizeof(int64_t), 0));
  if (parent == nullptr || count == nullptr || band == nullptr || linked == nullptr ||
      run_start == nullptr)
    return nullptr;
  for (int64_t b = 0; b < bands; ++b) {
    band[b].y0 = part_begin(height, bands, b);
    band[b].y1 = part_begin(height, bands, b + 1);
  }
  run_parts(bands, int(bands), [&](int64_t b, int) {
    band[b].roots = label_band(link, width, band[b].y0, band[b].y1, parent, count);
    band[b].pixels = (band[b].y1 - band[b].y0) * width;
  });

  // Across the edges: each root linked under another is no longer a
  // segment of its band, and its pixels go to its final root, which is
  // smaller; in increasing order, each such root's parent is final when
  // it is taken.
  int64_t nlinked = 0;
  for (int64_t b = 1; b < bands; ++b) {
    const int64_t i0 = band[b].y0 * width;
    for (int64_t x = 0; x < width; ++x)
      if (link[i0 + x] & IMG_LINK_UP) {
        const uint32_t under = unite_labels(parent, uint32_t(i0 + x), uint32_t(i0 + x - width));
        if (under != UINT32_MAX) linked[nlinked++] = under;
      }
  }
  std::sort(linked, linked + nlinked);
  auto band_of = [&](uint32_t i) {
    int64_t b = std::min(bands - 1, int64_t(i) / width * bands / height);
    while (uint32_t(band[b].y0 * width) > i) --b;
    while (uint32_t(band[b].y1 * width) <= i) ++b;
    return b;
  };
  for (int64_t k = 0; k < nlinked; ++k) {
    const uint32_t r = linked[k], root = parent[parent[r]];
    parent[r] = root;
    count[root] += count[r];
    band_sums &from = band[band_of(r)], &to = band[band_of(root)];
    --from.roots;
    from.pixels -= count[r];
    to.pixels += count[r];
  }
  // Now the root of every pixel is the parent of its parent.

  int64_t total = 0, placed = 0;
  for (int64_t b = 0; b < bands; ++b) {
    band[b].first_segment = total;
    band[b].first_pixel = placed;
    total += band[b].roots;
    placed += band[b].pixels;
  }
  auto *table = static_cast<segment_entry *>(mem_take(size_t(total + 1) * sizeof(segment_entry)));
  if (table == nullptr) return nullptr;  // nothing fails after this
  // The table, its box fields holding the first pixels for now.
  run_parts(bands, int(bands), [&](int64_t b, int) {
    const band_sums &bs = band[b];
    int64_t k = bs.first_segment, at = bs.first_pixel;
    for (int64_t y = bs.y0; y < bs.y1; ++y)
      for (int64_t x = 0; x < width; ++x) {
        const uint32_t i = uint32_t(y * width + x);
        if (parent[i] == i) {
          table[k++] = segment_entry{at, pack_box(x, x, y, y)};
          at += count[i];
        }
      }
  });
  table[total].first = n;

  // The traversals, in runs of segments of about equal pixel counts, the
  // longest runs (those of the largest segments) taken first.
  const int64_t runs = std::min(total, most_runs);
  int64_t nruns = 0;
  for (int64_t k = 0; k < total;) {
    run_start[nruns++] = k;
    const int64_t goal = table[k].first + (n + runs - 1) / runs;
    while (k < total && table[k].first < goal) ++k;
  }
  run_start[nruns] = total;
  int64_t *order = run_start + nruns + 1;
  for (int64_t r = 0; r < nruns; ++r) order[r] = r;
  auto pixels_of_run = [&](int64_t r) {
    return table[run_start[r + 1]].first - table[run_start[r]].first;
  };
  std::sort(order, order + nruns, [&](int64_t a, int64_t b) { return pixels_of_run(a) > pixels_of_run(b); });
  std::atomic<int64_t> taken{0};
  run_parts(std::min<int64_t>(nruns, bands), int(bands), [&](int64_t, int) {
    for (int64_t r; (r = taken.fetch_add(1, std::memory_order_relaxed)) < nruns;) {
      for (int64_t k = run_start[order[r]]; k < run_start[order[r] + 1]; ++k) {
        const uint64_t first = table[k].box;
        table[k].box =
            trace_segment(link, width, box_at(first, 0), box_at(first, 2), pixels + table[k].first).box;
      }
    }
  });
  *number = total;
  return table;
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
  img_segmentation_t *seg = new_object(n, width, height);
  if (seg == nullptr) return fail(errno);

  const int64_t min_rows = std::max<int64_t>(1, min_band_pixels / width);
  const int64_t bands = part_count(height, min_rows);
  segment_entry *table;
  int64_t number;
  if (bands == 1) {
    // Room for a segment a pixel, of which the pages never written cost
    // nothing.
    table = static_cast<segment_entry *>(mem_take(size_t(n + 1) * sizeof(segment_entry)));
    if (table == nullptr) {
      free_object(seg);
      return fail(ENOMEM);
    }
    number = scan_image(link, width, height, seg->pixels, table);
  } else {
    table = segment_on_threads(link, width, height, bands, seg->pixels, &number);
    if (table == nullptr) {
      free_object(seg);
      return fail(ENOMEM);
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
