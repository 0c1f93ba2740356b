// morphology.cpp -- running minimum and maximum over a disc.
//
// Two algorithms give the same bits.  The direct scan visits the whole
// clipped disc of every pixel; it costs about pi (r + 1/2)^2 comparisons a
// pixel and runs only when the working memory of the fast path cannot be
// had (and for radius 0, where it is a copy).
//
// The fast path cuts the disc into its rows: row dy is the segment of
// half-width h(dy).  Along every source row it builds the running minima
// of the needed segment widths, each width from a smaller one by one
// element-wise min of two shifted copies, and folds for every output row
// the 2r + 1 rows of its disc: O(r) work a pixel, in plain element-wise
// min and max over vectors (kernels/morphology.cpp, built for every vector
// target).  Two layouts keep the rows in cache:
//   - a ring (small discs): each source row is loaded once, widened to
//     every chord width of the disc and kept while 2r + 1 output rows use
//     it; each output row is one fold straight into the result;
//   - bands (large discs): a band of output rows and its halo are widened
//     together one width after another, in place, and every width is
//     folded into accumulator rows as soon as it is reached.
// Radius 1, the 3 x 3 square, goes columns first, then rows.
//
// Why it matches the direct scan bit for bit:
//   - integers: the minimum of a set does not depend on the order;
//   - reals: a NaN never replaces the running value in the direct scan, so
//     its result is the NaN centre itself or the extremum of the values
//     that are not NaN.  The fast path replaces NaN by the identity of the
//     operation (+inf for min, -inf for max) while it loads, and stores the
//     centre wherever the centre is NaN;
//   - equal reals have equal bits, except +0 and -0.  Where both occur in
//     the image, every zero result is settled afterwards by looking for
//     the first zero in the direct scan's order (centre, then rows from
//     the top, each from the left), which usually stops at once.
#include "alloc.hpp"
#include "kernels/morphology.hpp"
#include "pixel.hpp"
#include "target.hpp"
#include "testing.hpp"
#include "threads.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace rastix {
namespace {

using morphology::fold_header_bytes;
using morphology::max_vector_bytes;
using morphology::plan;
using morphology::request;
using morphology::round_up;

// ------------------------------------------------------------------ table

// Radii whose r (r + 1) or table size in bytes would overflow are refused.
bool radius_in_domain(int64_t r) {
  int64_t product, bytes;
  return r >= 0 && r < std::numeric_limits<int64_t>::max() / 2 &&
         !__builtin_mul_overflow(r, r + 1, &product) &&
         !__builtin_mul_overflow(2 * r + 1, int64_t(sizeof(int64_t)), &bytes);
}

// h(dy) never grows with |dy|, so each row starts from the previous
// half-width: the same values as starting from r every time, in O(r).
void fill_table(int64_t r, int64_t *table) {
  const int64_t rr = r * (r + 1);
  int64_t h = r;
  for (int64_t dy = 0; dy <= r; ++dy) {
    while (h * h > rr - dy * dy) --h;
    table[r + dy] = h;
    table[r - dy] = h;
  }
}

// ------------------------------------------------------------ direct scan

template <class T, bool MN, bool MX>
void direct_scan(const request &q) {
  const T *src = static_cast<const T *>(q.src);
  T *lo = static_cast<T *>(q.lmin);
  T *hi = static_cast<T *>(q.lmax);
  const int64_t r = q.radius, w = q.width, h = q.height;
  for (int64_t y = 0; y < h; ++y) {
    const int64_t dy0 = std::max(-y, -r), dy1 = std::min(r, h - 1 - y);
    for (int64_t x = 0; x < w; ++x) {
      const T c = src[y * q.src_stride + x];
      T mn = c, mx = c;
      for (int64_t dy = dy0; dy <= dy1; ++dy) {
        const int64_t hw = q.table[r + dy];
        const T *row = src + (y + dy) * q.src_stride + x;
        const int64_t dx1 = std::min(hw, w - 1 - x);
        for (int64_t dx = std::max(-x, -hw); dx <= dx1; ++dx) {
          const T v = row[dx];
          if (MN && v < mn) mn = v;
          if (MX && v > mx) mx = v;
        }
      }
      if (MN) lo[y * q.lmin_stride + x] = mn;
      if (MX) hi[y * q.lmax_stride + x] = mx;
    }
  }
}

// ---------------------------------------------------------- signed zeros

// The first zero of the disc of (x, y) in the direct scan's order; the
// caller knows there is one.
template <class T>
T first_zero(const request &q, int64_t x, int64_t y) {
  const T *src = static_cast<const T *>(q.src);
  const T c = src[y * q.src_stride + x];
  if (c == 0) return c;
  const int64_t r = q.radius, w = q.width;
  const int64_t dy0 = std::max(-y, -r), dy1 = std::min(r, q.height - 1 - y);
  for (int64_t dy = dy0; dy <= dy1; ++dy) {
    const int64_t hw = q.table[r + dy];
    const T *row = src + (y + dy) * q.src_stride + x;
    const int64_t dx1 = std::min(hw, w - 1 - x);
    for (int64_t dx = std::max(-x, -hw); dx <= dx1; ++dx)
      if (row[dx] == 0) return row[dx];
  }
  return c;  // not reached
}

template <class T>
void settle_zero_signs(const request &q, T *out, int64_t stride) {
  if (out == nullptr) return;
  for (int64_t y = 0; y < q.height; ++y)
    for (int64_t x = 0; x < q.width; ++x)
      if (out[y * stride + x] == 0) out[y * stride + x] = first_zero<T>(q, x, y);
}

// The number of distinct half-widths of the disc rows, clipped to the
// image: the chord widths every source row is widened to.
int64_t count_levels(const request &q, int64_t rv, int64_t rc) {
  int64_t n = 0, last = -1;
  for (int64_t d = rv; d >= 0; --d) {
    const int64_t hw = std::min(q.table[q.radius + d], rc);
    if (hw != last) ++n;
    last = hw;
  }
  return n;
}

// The ring holds every level of 2r + 1 rows; past a few hundred rows the
// bands, which hold one level of each row, keep closer to the cache.
test_hooks::morph_layout forced_layout = test_hooks::morph_layout::by_size;

bool ring_pays(int64_t ring_rows, int64_t levels) {
  if (forced_layout != test_hooks::morph_layout::by_size)
    return forced_layout == test_hooks::morph_layout::ring;
  return ring_rows * levels <= 200;
}

bool make_plan(const request &q, size_t elem, int nresults, plan *p) {
  const int64_t lanes = max_vector_bytes / int64_t(elem);
  *p = plan{};
  p->rv = std::min(q.radius, q.height - 1);
  p->rc = std::min(q.radius, q.width - 1);
  if (q.radius == 1) {
    // Columns then rows: one padded row of column extrema a result.
    p->row_len = round_up(q.width + 2 + lanes, lanes);
    p->buf_elems = size_t(p->row_len);
    p->bytes = p->buf_elems * elem * size_t(nresults);
    return true;
  }
  p->levels = count_levels(q, p->rv, p->rc);
  p->ring_rows = std::min(q.height, 2 * p->rv + 1);
  p->ring = ring_pays(p->ring_rows, p->levels);
  if (p->ring) {
    // Every source row of the ring at every level, and the row being
    // loaded: tiles as wide as fit half a megabyte for each result (the
    // whole width, mostly: short pieces of rows far apart load slowly).
    const int64_t rows = 1 + p->ring_rows * p->levels;
    const int64_t fit = (int64_t(1) << 19) / int64_t(elem) / rows - 2 * p->rc - 4 * lanes;
    p->tile = std::min(q.width, std::max(fit, 8 * lanes));
    p->row_len = round_up(p->tile + 2 * p->rc + 4 * lanes, lanes);
    int64_t elems;
    if (__builtin_mul_overflow(rows, p->row_len, &elems)) return false;
    p->buf_elems = size_t(elems);
    p->bytes = fold_header_bytes(*p) + p->buf_elems * elem * size_t(nresults);
    return true;
  }
  // A band of about four disc heights keeps the halo rows cheap; its
  // tiles are as wide as fit a quarter megabyte of rows for each result.
  p->band = std::min(q.height, std::max<int64_t>(64, 2 * p->rv));
  p->buf_rows = std::min(q.height, p->band + 2 * p->rv);
  const int64_t budget = (int64_t(1) << 18) / int64_t(elem);
  const int64_t fit = budget / p->buf_rows - 2 * p->rc - 2 * lanes;
  p->tile = std::min(q.width, std::min<int64_t>(2048, std::max(fit, 4 * lanes)));
  // The folds run four vectors at a time past the end of a tile.
  p->row_len = round_up(p->tile + 2 * p->rc + 4 * lanes, lanes);
  p->acc_len = round_up(p->tile, 4 * lanes);
  int64_t elems;
  if (__builtin_mul_overflow(p->buf_rows, p->row_len, &elems)) return false;
  elems += p->band * p->acc_len;
  p->buf_elems = size_t(elems);
  p->bytes = fold_header_bytes(*p) + p->buf_elems * elem * size_t(nresults);
  return true;
}

template <class T, bool MN, bool MX>
void filter(const request &q) {
  plan p;
  void *work = nullptr;
  if (q.radius > 0 && make_plan(q, sizeof(T), (MN ? 1 : 0) + (MX ? 1 : 0), &p)) {
    const int saved = errno;  // a refused block is no failure of ours
    work = mem_malloc(p.bytes);
    errno = saved;
  }
  if (work == nullptr) {
    direct_scan<T, MN, MX>(q);
    return;
  }
  // Slack positions are read by whole vectors before they hold data.
  std::memset(work, 0, p.bytes);
  bool zeros = false;
  const morphology::fast_fn fast = simd::dispatch<simd::family::morphology>([](auto target) {
    return morphology::kernel_for<target.value>(pixel_code<T>::value, MN, MX);
  });
  fast(q, p, work, &zeros);
  mem_free(work);
  if (zeros) {
    settle_zero_signs<T>(q, static_cast<T *>(q.lmin), q.lmin_stride);
    settle_zero_signs<T>(q, static_cast<T *>(q.lmax), q.lmax_stride);
  }
}

// Smallest band worth a thread of its own: the work of a pixel grows with
// the radius and the pixel size (measured: a band of 2^23 / ((r + 1) *
// bytes) pixels takes some 100 to 400 microseconds on one thread).
constexpr int64_t morph_min_work = int64_t(1) << 23;
constexpr int64_t block_cache_bytes = int64_t(512) << 10;
constexpr int64_t max_bands = 4096;

// The image in bands of output rows on the worker threads.  A band is
// filtered as an image of its own made of its rows and the R rows above
// and below it (fewer at the image's edges), so every disc of its rows is
// clipped as in the whole image and its results are the same bits; they
// land in a block of the worker's own, whose band rows are then copied to
// the results.  Without those blocks one thread filters the whole image.
template <class T, bool MN, bool MX>
void filter_in_bands(const request &q) {
  const int64_t w = q.width, h = q.height, r = q.radius;
  // Bands of eight radii at least: the halo rows are filtered twice.
  const int64_t min_pixels = morph_min_work / ((std::min(r, h) + 1) * int64_t(sizeof(T)));
  const int64_t min_rows = std::max((min_pixels + w - 1) / w, 8 * std::min(r, h));
  int64_t parts = part_count(h, min_rows);
  const int64_t halo = std::min(r, h - 1);
  constexpr int nresults = (MN ? 1 : 0) + (MX ? 1 : 0);
  // More, thinner bands where the block of a band would not stay in the
  // core's own cache, so that copying its rows out costs little.
  const int64_t cached_rows = block_cache_bytes / (w * int64_t(sizeof(T)) * nresults) - 2 * halo;
  if (parts > 1) {
    const int64_t thin_rows = std::max(cached_rows, 8 * std::min(r, h));
    parts = std::max(parts, std::min(h / std::max<int64_t>(thin_rows, 1), max_bands));
  }
  const int64_t band_rows = (h + parts - 1) / parts;
  const int64_t block_rows = band_rows + 2 * halo;
  const int64_t workers = std::min<int64_t>(parts, thread_count());
  int64_t block_elems, all_elems;
  T *blocks = nullptr;
  if (parts > 1 && !__builtin_mul_overflow(block_rows, w * nresults, &block_elems) &&
      !__builtin_mul_overflow(block_elems, workers, &all_elems) &&
      uint64_t(all_elems) <= SIZE_MAX / sizeof(T)) {
    const int saved = errno;  // a refused block is no failure of ours
    blocks = static_cast<T *>(mem_malloc(size_t(all_elems) * sizeof(T)));
    errno = saved;
  }
  if (blocks == nullptr) {
    filter<T, MN, MX>(q);
    return;
  }
  const T *src = static_cast<const T *>(q.src);
  run_parts(parts, int(workers), [&](int64_t k, int worker) {
    const int64_t y0 = part_begin(h, parts, k), y1 = part_begin(h, parts, k + 1);
    const int64_t s0 = std::max<int64_t>(0, y0 - halo), s1 = std::min(h, y1 + halo);
    T *block = blocks + block_elems * worker;
    request band = q;
    band.src = src + s0 * q.src_stride;
    band.height = s1 - s0;
    band.lmin = MN ? block : nullptr;
    band.lmin_stride = w;
    band.lmax = MX ? block + (MN ? block_rows * w : 0) : nullptr;
    band.lmax_stride = w;
    filter<T, MN, MX>(band);
    const size_t row_bytes = size_t(w) * sizeof(T);
    for (int64_t y = y0; y < y1; ++y) {
      if (MN)
        std::memcpy(static_cast<T *>(q.lmin) + y * q.lmin_stride,
                    static_cast<const T *>(band.lmin) + (y - s0) * w, row_bytes);
      if (MX)
        std::memcpy(static_cast<T *>(q.lmax) + y * q.lmax_stride,
                    static_cast<const T *>(band.lmax) + (y - s0) * w, row_bytes);
    }
  });
  mem_free(blocks);
}

}  // namespace

}  // namespace rastix

// Lets the tests run each layout of the fast path at any radius.
namespace rastix::test_hooks {
scoped_morph_layout::scoped_morph_layout(morph_layout layout) : replaced_(forced_layout) {
  forced_layout = layout;
}
scoped_morph_layout::~scoped_morph_layout() { forced_layout = replaced_; }
}  // namespace rastix::test_hooks

using namespace rastix;

extern "C" RASTIX_API int img_morph_lmin_lmax(int type, int64_t width, int64_t height,
                                              const void *src, int64_t src_stride,
                                              int64_t radius, int64_t *table, void *lmin,
                                              int64_t lmin_stride, void *lmax,
                                              int64_t lmax_stride) {
  int code = 0;
  if (table == nullptr || src == nullptr)
    code = EFAULT;
  else if (!radius_in_domain(radius) || width <= 0 || src_stride < width || height <= 0 ||
           (lmin != nullptr && lmin_stride < width) ||
           (lmax != nullptr && lmax_stride < width) || !scalar_pixel_type(type))
    code = EINVAL;
  if (code != 0) {
    errno = code;
    return -1;
  }
  fill_table(radius, table);
  if (lmin == nullptr && lmax == nullptr) return 0;
  const request q = {width, height, src, src_stride, radius, table,
                     lmin,  lmin_stride, lmax, lmax_stride};
  fp_trap_guard guard;
  dispatch_scalar(type, [&](auto tag) {
    using T = typename decltype(tag)::type;
    if (lmin != nullptr && lmax != nullptr)
      filter_in_bands<T, true, true>(q);
    else if (lmin != nullptr)
      filter_in_bands<T, true, false>(q);
    else
      filter_in_bands<T, false, true>(q);
  });
  return 0;
}

extern "C" RASTIX_API int64_t img_morph_clamp_radius(int64_t width, int64_t height,
                                                     int64_t radius) {
  if (radius <= 0 || width <= 0 || height <= 0) return radius;
  // Every offset between two pixels of the image lies in the disc of R
  // exactly when the farthest one, (WIDTH - 1, HEIGHT - 1), does.
  fp_trap_guard guard;
  using wide = unsigned __int128;
  const wide reach = wide(width - 1) * wide(width - 1) + wide(height - 1) * wide(height - 1);
  wide r = wide(std::sqrt(double(reach)));
  while (r * (r + 1) < reach) ++r;
  while (r > 0 && (r - 1) * r >= reach) --r;
  return r < wide(radius) ? int64_t(r) : radius;
}

extern "C" RASTIX_API int img_morph_erosion(int type, int64_t width, int64_t height,
                                            const void *src, int64_t src_stride, int64_t radius,
                                            int64_t *table, void *dst, int64_t dst_stride) {
  return img_morph_lmin_lmax(type, width, height, src, src_stride, radius, table, dst,
                             dst_stride, nullptr, 0);
}

extern "C" RASTIX_API int img_morph_dilation(int type, int64_t width, int64_t height,
                                             const void *src, int64_t src_stride, int64_t radius,
                                             int64_t *table, void *dst, int64_t dst_stride) {
  return img_morph_lmin_lmax(type, width, height, src, src_stride, radius, table, nullptr, 0,
                             dst, dst_stride);
}
