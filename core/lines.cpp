// lines.cpp -- lines of text on a grey page: ink against the local mean,
// 8-connected pieces of ink, the page's direction from the sharpness of
// the profile of the ink across it, letters chained along it into lines
// (the slope measured again on their baselines or their ink), lines
// joined across table cells but not across the gutters of columns, small
// marks given to the line they sit on, pictures and photographs left out,
// and the reading order of the blocks.
#include "alloc.hpp"
#include "threshold.hpp"
#include "pixel.hpp"
#include "rastix.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

using namespace rastix;

namespace {

constexpr double pi = 3.14159265358979323846;

// A growable array on the core's allocator; a growth that fails leaves it
// as it was and answers false.  Blocks of a megabyte and more come from the
// kept large blocks (a fresh one costs a page fault every 4 KiB on every
// page), unless the array is made for release().
template <class T>
class array {
  static_assert(std::is_trivially_copyable_v<T>, "plain elements only");

 public:
  array() = default;
  explicit array(bool keeps_large) : keeps_large_(keeps_large) {}
  array(const array &) = delete;
  array &operator=(const array &) = delete;
  ~array() { drop(); }

  bool resize(int64_t n) {
    if (n > capacity_ && !reserve(std::max(n, capacity_ * 2))) return false;
    size_ = n;
    return true;
  }
  bool reserve(int64_t n) {
    if (n <= capacity_) return true;
    const size_t bytes = size_t(n) * sizeof(T);
    if (keeps_large_ && bytes >= large) {
      void *p = mem_take(bytes);
      if (p == nullptr) return false;
      if (size_ > 0) std::memcpy(p, data_, size_t(size_) * sizeof(T));
      drop();
      data_ = static_cast<T *>(p);
      kept_ = true;
    } else {
      void *p = mem_realloc(data_, bytes);  // a small block: never a kept one
      if (p == nullptr) return false;
      data_ = static_cast<T *>(p);
    }
    capacity_ = n;
    return true;
  }
  bool push(const T &v) {
    if (size_ == capacity_ && !reserve(capacity_ < 16 ? 16 : capacity_ * 2)) return false;
    data_[size_++] = v;
    return true;
  }
  // Hands the block to the caller, to be freed with mem_free (an array
  // made with KEEPS_LARGE false).
  T *release() {
    T *p = data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return p;
  }
  void clear() { size_ = 0; }
  void swap(array &other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(kept_, other.kept_);
    std::swap(keeps_large_, other.keeps_large_);
  }
  int64_t size() const { return size_; }
  T *data() { return data_; }
  const T *data() const { return data_; }
  T &operator[](int64_t i) { return data_[i]; }
  const T &operator[](int64_t i) const { return data_[i]; }
  T *begin() { return data_; }
  T *end() { return data_ + size_; }
  const T *begin() const { return data_; }
  const T *end() const { return data_ + size_; }

 private:
  static constexpr size_t large = size_t(1) << 20;
  void drop() {
    if (kept_)
      mem_give(data_);
    else
      mem_free(data_);
    kept_ = false;
  }
  T *data_ = nullptr;
  int64_t size_ = 0, capacity_ = 0;
  bool kept_ = false;         // DATA_ is a kept large block
  bool keeps_large_ = true;  // large blocks are taken from the kept ones
};

// A block as large as the page, from the kept large blocks: the pages of
// a block kept from the last call need no fault again.
template <class T>
class page_block {
  static_assert(std::is_trivially_copyable_v<T>, "plain elements only");

 public:
  page_block() = default;
  page_block(const page_block &) = delete;
  page_block &operator=(const page_block &) = delete;
  ~page_block() { mem_give(data_); }

  // N elements, not cleared; false on exhausted memory.
  bool take(int64_t n) {
    mem_give(data_);
    data_ = static_cast<T *>(mem_take(size_t(n) * sizeof(T)));
    return data_ != nullptr;
  }
  T *data() { return data_; }

 private:
  T *data_ = nullptr;
};

// The median of V (N > 0 values, reordered).
double median_of(double *v, int64_t n) {
  std::nth_element(v, v + n / 2, v + n);
  const double hi = v[n / 2];
  if (n % 2) return hi;
  const double lo = *std::max_element(v, v + n / 2);
  return 0.5 * (lo + hi);
}

/*--------------------------------------------------------------------------
 * Ink.
 */

// The pixel (x, y) of a typed rectangle as a double.
template <class T>
double pixel_at(const T *src, int64_t stride, int64_t x, int64_t y) {
  return double(src[y * stride + x]);
}

// The statistics of a page that set its ink: the side of the ink, the
// distance of the ink from its background, the noise level, the median
// level.  From a sample of about 40000 pixels.
struct page_levels {
  bool dark;                    // the ink is darker than the paper
  double dark_span, light_span;  // how far pixels stray on either side
  double noise, level;
  // the page's reach: a pixel beyond it (a hot pixel of 1e20) counts as
  // the nearer edge of the page's per-mille values, EDGE_LOW or EDGE_HIGH
  double lowest, highest, edge_low, edge_high;
  bool flat;  // no finite pixel
};

// V as the page's statistics see it: a non-finite value at the median
// level, one beyond the reach at the nearer edge.
inline double within_reach(double v, const page_levels &lv) {
  if (!std::isfinite(v)) return lv.level;
  if (v < lv.lowest) return lv.edge_low;
  if (v > lv.highest) return lv.edge_high;
  return v;
}

template <class T>
bool measure_levels(const T *src, int64_t w, int64_t h, int64_t stride, int64_t radius,
                    page_levels *out) {
  const int64_t step = std::max<int64_t>(1, int64_t(std::sqrt(double(w) * double(h) / 40000.0)));
  const int64_t sw = (w + step - 1) / step, sh = (h + step - 1) / step;
  array<double> sample, cols, dev;
  if (!sample.resize(sw * sh) || !cols.resize(sw + 1) || !dev.resize(sw * sh)) return false;
  // the sample, its non-finite values replaced by the median of the others
  int64_t nfinite = 0;
  for (int64_t j = 0; j < sh; ++j)
    for (int64_t i = 0; i < sw; ++i) {
      const double v = pixel_at(src, stride, i * step, j * step);
      sample[j * sw + i] = v;
      if (std::isfinite(v)) dev[nfinite++] = v;
    }
  out->flat = nfinite == 0;
  if (out->flat) return true;
  const double level = median_of(dev.data(), nfinite);
  out->level = level;
  // Real values far outside the page's range (a hot pixel of 1e20) are
  // brought back to its edge: a thousand times the magnitude of the
  // per-mille values on either side, which no ink or paper reaches (the
  // ink of a page may be scarcer than one in a thousand).
  out->lowest = out->edge_low = -std::numeric_limits<double>::infinity();
  out->highest = out->edge_high = std::numeric_limits<double>::infinity();
  if constexpr (std::is_floating_point_v<T>) {
    const int64_t mille = std::max<int64_t>(1, nfinite / 1000);
    std::nth_element(dev.begin(), dev.begin() + (mille - 1), dev.begin() + nfinite);
    const double lo = dev[mille - 1];
    std::nth_element(dev.begin(), dev.begin() + (nfinite - mille), dev.begin() + nfinite);
    const double hi = dev[nfinite - mille];
    const double reach = 1000.0 * std::max({hi - lo, std::fabs(lo), std::fabs(hi), 1e-300});
    out->lowest = lo - reach;
    out->highest = hi + reach;
    out->edge_low = lo;
    out->edge_high = hi;
  }
  for (double &v : sample) v = within_reach(v, *out);
  // the deviations from the mean of the sample's windows (running sums)
  const int64_t r = std::max<int64_t>(1, radius / step);
  array<double> colsum;
  if (!colsum.resize(sw)) return false;
  for (int64_t j = 0; j < sh; ++j) {
    const int64_t j0 = std::max<int64_t>(0, j - r), j1 = std::min(sh - 1, j + r);
    for (int64_t i = 0; i < sw; ++i) {
      double s = 0;
      for (int64_t jj = j0; jj <= j1; ++jj) s += sample[jj * sw + i];
      colsum[i] = s;
    }
    cols[0] = 0;
    for (int64_t i = 0; i < sw; ++i) cols[i + 1] = cols[i] + colsum[i];
    for (int64_t i = 0; i < sw; ++i) {
      const int64_t i0 = std::max<int64_t>(0, i - r), i1 = std::min(sw - 1, i + r);
      const double mean = (cols[i1 + 1] - cols[i0]) / double((i1 - i0 + 1) * (j1 - j0 + 1));
      dev[j * sw + i] = sample[j * sw + i] - mean;
    }
  }
  const int64_t n = sw * sh;
  // how far pixels stray on each side: one in 500, or half of what the
  // most extreme one in 20000 does, on a page whose ink is scarcer than
  // that (a page number alone)
  auto stray = [&](int64_t per) {
    const int64_t tail = std::max<int64_t>(1, n / per);
    std::nth_element(dev.begin(), dev.begin() + (tail - 1), dev.end());
    const double low = -dev[tail - 1];
    std::nth_element(dev.begin(), dev.begin() + (n - tail), dev.end());
    return std::make_pair(low, dev[n - tail]);
  };
  // most pixels are paper, which lies beyond the local mean on the side
  // away from the ink that pulls the mean (on the mean itself where no
  // ink is near)
  const double paper_side = median_of(dev.data(), n);
  const auto [low500, high500] = stray(500);
  const auto [low20000, high20000] = stray(20000);
  const double low = std::max(low500, 0.5 * low20000);
  const double high = std::max(high500, 0.5 * high20000);
  // ink strays further from its background than the paper's grain does;
  // when both sides stray alike (small blurred text beside a photograph
  // with light and dark details of its own, under noise) the paper's side
  // decides
  const bool alike = std::max(low, high) < 1.3 * std::min(low, high) && paper_side != 0;
  out->dark = alike ? paper_side > 0 : low >= high;
  out->dark_span = low;
  out->light_span = high;
  // the noise from the median difference of pixels 1 and 3 apart along
  // sampled rows, the larger: 3 apart sees noise spread over neighbouring
  // pixels (JPEG, a smoothed page) that 1 apart misses
  out->noise = 0;
  array<double> diffs;
  for (int64_t d = 1; d <= 3; d += 2) {
    diffs.clear();
    // every EVERY-th pair of the sampled rows read as one sequence; the
    // first of a row found with one division, not one a pixel
    const int64_t every = std::max<int64_t>(1, (w - d) * sh / 50000);
    for (int64_t j = 0; j < sh; ++j)
      for (int64_t x = (every - (j * (w - d)) % every) % every; x + d < w; x += every) {
        const double a = pixel_at(src, stride, x, j * step);
        const double b = pixel_at(src, stride, x + d, j * step);
        if (std::isfinite(a) && std::isfinite(b) && !diffs.push(std::fabs(a - b))) return false;
      }
    if (diffs.size())
      out->noise =
          std::max(out->noise, 1.4826 / std::sqrt(2.0) * median_of(diffs.data(), diffs.size()));
  }
  return true;
}

// A copy of the page as doubles, its non-finite pixels at LEVEL.
template <class T>
bool finite_copy(const T *src, int64_t w, int64_t h, int64_t stride, const page_levels &lv,
                 array<double> *out) {
  if (!out->resize(w * h)) return false;
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      const double v = double(src[y * stride + x]);
      (*out)[y * w + x] = within_reach(v, lv);
    }
  return true;
}

// The sums of the 3 x 3 windows of the page, edges repeated, into OUT:
// exact in the integer type box_sum_t for the integers of up to 16 bits,
// doubles otherwise.
template <class T>
using box_sum_t = std::conditional_t<
    std::is_integral_v<T> && sizeof(T) == 1,
    std::conditional_t<std::is_signed_v<T>, int16_t, uint16_t>,
    std::conditional_t<std::is_integral_v<T> && sizeof(T) == 2, int32_t, double>>;

template <class T, class S>
void box3_sums(const T *src, int64_t w, int64_t h, int64_t stride, S *out, S *rows) {
  // rows: three horizontal sums of width W, cycled
  auto hsum = [&](int64_t y, S *dst) {
    const T *row = src + y * stride;
    if (w == 1) {
      dst[0] = S(S(row[0]) * 3);
      return;
    }
    dst[0] = S(S(row[0]) + S(row[0]) + S(row[1]));
    for (int64_t x = 1; x + 1 < w; ++x) dst[x] = S(S(row[x - 1]) + S(row[x]) + S(row[x + 1]));
    dst[w - 1] = S(S(row[w - 2]) + S(row[w - 1]) + S(row[w - 1]));
  };
  S *prev = rows, *cur = rows + w, *next = rows + 2 * w;
  hsum(0, cur);
  std::memcpy(prev, cur, size_t(w) * sizeof(S));
  for (int64_t y = 0; y < h; ++y) {
    if (y + 1 < h)
      hsum(y + 1, next);
    else
      std::memcpy(next, cur, size_t(w) * sizeof(S));
    S *o = out + y * w;
    for (int64_t x = 0; x < w; ++x) o[x] = S(prev[x] + cur[x] + next[x]);
    S *t = prev;
    prev = cur;
    cur = next;
    next = t;
  }
}

// The ink of the page into MASK (W x H bytes).  Returns false on exhausted
// memory; *EMPTY is set when the page has no ink to look for (flat, or no
// contrast), *NOISY when noise bounds the contrast and the page was smoothed.
template <class T>
bool find_ink(const T *src, int64_t w, int64_t h, int64_t stride, int dark, int64_t radius,
              double contrast, uint8_t *mask, bool *empty, bool *noisy) {
  *empty = false;
  *noisy = false;
  page_levels lv{};
  if (!measure_levels(src, w, h, stride, radius, &lv)) return false;
  if (lv.flat) {
    *empty = true;
    return true;
  }
  const bool is_dark = dark < 0 ? lv.dark : dark != 0;
  const double span = is_dark ? lv.dark_span : lv.light_span;
  bool smooth = false;
  double noise = lv.noise;
  if (contrast < 0) {
    if (3.0 * noise > 0.06 * span) smooth = true;
    contrast = std::max(0.06 * span, 3.0 * noise);
    if (!(contrast > 0)) {
      *empty = true;
      return true;
    }
  }
  array<double> finite;
  const void *page = src;
  int type = pixel_code<T>::value;
  int64_t page_stride = stride;
  bool has_bad = false;
  if constexpr (std::is_floating_point_v<T>) {
    // non-finite pixels, or finite ones beyond the page's range
    for (int64_t y = 0; y < h && !has_bad; ++y)
      for (int64_t x = 0; x < w; ++x)
        if (!(std::isgreaterequal(double(src[y * stride + x]), lv.lowest) &&
              std::islessequal(double(src[y * stride + x]), lv.highest))) {
          has_bad = true;
          break;
        }
    if (has_bad) {
      if (!finite_copy(src, w, h, stride, lv, &finite)) return false;
      page = finite.data();
      type = IMG_DOUBLE;
      page_stride = w;
    }
  }
  using S = box_sum_t<T>;
  page_block<S> sums;
  page_block<double> real_sums;
  if (smooth) {
    if constexpr (!std::is_floating_point_v<S>) {
      array<S> rows;
      if (!sums.take(w * h) || !rows.resize(3 * w)) return false;
      box3_sums(src, w, h, stride, sums.data(), rows.data());
      page = sums.data();
      type = pixel_code<S>::value;
    } else {
      array<double> rows;
      if (!real_sums.take(w * h) || !rows.resize(3 * w)) return false;
      if (has_bad)
        box3_sums(finite.data(), w, h, w, real_sums.data(), rows.data());
      else
        box3_sums(src, w, h, stride, real_sums.data(), rows.data());
      page = real_sums.data();
      type = IMG_DOUBLE;
    }
    page_stride = w;
    // the noise left after smoothing, measured on the sums themselves
    page_levels smoothed{};
    bool measured;
    if constexpr (!std::is_floating_point_v<S>)
      measured = measure_levels(sums.data(), w, h, w, radius, &smoothed);
    else
      measured = measure_levels(real_sums.data(), w, h, w, radius, &smoothed);
    if (!measured) return false;
    contrast = std::max(9.0 * 0.06 * span, 3.0 * smoothed.noise);
    *noisy = true;
  }
  array<double> work;
  if (!work.resize(2 * w)) return false;
  // two levels: ink is the connected pixels beyond half the contrast (0.4
  // of it on a smoothed page) that hold pixels beyond the contrast
  // (hysteresis), which keeps whole the letters that noise would cut
  const double weak = (smooth ? 0.4 : 0.5) * contrast;
  return local_threshold_levels(type, page, 0, w, h, page_stride, radius, contrast, weak,
                                is_dark ? 1 : 0, mask, w, work.data()) == 0;
}

/*--------------------------------------------------------------------------
 * Pieces of ink: 8-connected components through runs of ink along rows.
 */

struct run {
  int32_t y, x0, x1;  // inclusive
  int32_t piece;      // union-find parent, then the piece
  int32_t strong;     // its pixels beyond the full contrast
};

struct piece {
  int32_t x0, x1, y0, y1;  // page box, inclusive
  int64_t n;               // pixels
  double sx, sy;           // sums of the pixel positions
  double u0, u1, v0, v1;   // extent along and across the lines
  double bx, by;           // its lowest pixel across the lines (page)
  int32_t line;            // -1: none
  int32_t kind;            // below
  int32_t first_run, runs;
  int64_t strong;  // pixels beyond the full contrast
  bool dim;        // faint, but ink if of letter size (find_pieces)
};

enum kind { letter, mark, picture, faint };  // faint: no pixel beyond the contrast

int32_t find_root(run *runs, int32_t i) {
  while (runs[i].piece != i) {
    runs[i].piece = runs[runs[i].piece].piece;
    i = runs[i].piece;
  }
  return i;
}

// Bit K of the result: whether byte K of the eight at P is not zero
// (WHICH 0), or above 1 (WHICH 1).
inline uint64_t byte_bits(const uint8_t *p, int which) {
  uint64_t v;
  std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  constexpr uint64_t low7 = 0x7f7f7f7f7f7f7f7full;
  if (which) v = (v >> 1) & low7;
  const uint64_t high = (((v & low7) + low7) | v) & ~low7;  // the high bit of each byte not 0
  return ((high >> 7) * 0x0102040810204080ull) >> 56;
}

// The row ROW of W bytes as two bitmaps of WORDS 64-bit words: ANY, its
// bytes not 0, and STRONG, its bytes above 1; the bits past W are 0.
void row_bits(const uint8_t *row, int64_t w, uint64_t *any, uint64_t *strong) {
  const int64_t words = (w + 63) / 64;
  for (int64_t k = 0; k < words; ++k) {
    uint64_t a = 0, s = 0;
    const int64_t x = 64 * k;
    if (x + 64 <= w) {
      for (int b = 0; b < 8; ++b) {
        a |= byte_bits(row + x + 8 * b, 0) << (8 * b);
        s |= byte_bits(row + x + 8 * b, 1) << (8 * b);
      }
    } else {
      for (int64_t i = x; i < w; ++i) {
        a |= uint64_t(row[i] != 0) << (i - x);
        s |= uint64_t(row[i] > 1) << (i - x);
      }
    }
    any[k] = a;
    strong[k] = s;
  }
}

// The first bit at or after X that is set in BITS (or clear, with FLIP
// all ones) among WORDS words, or 64 WORDS when none.
inline int64_t next_bit(const uint64_t *bits, int64_t words, int64_t x, uint64_t flip) {
  int64_t k = x >> 6;
  if (k >= words) return 64 * words;
  uint64_t word = (bits[k] ^ flip) & (~uint64_t(0) << (x & 63));
  while (word == 0) {
    if (++k == words) return 64 * words;
    word = bits[k] ^ flip;
  }
  return 64 * k + __builtin_ctzll(word);
}

// The set bits of V (no instruction for it in the baseline target).
inline int32_t bit_count(uint64_t v) {
  v -= (v >> 1) & 0x5555555555555555ull;
  v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
  v = (v + (v >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return int32_t((v * 0x0101010101010101ull) >> 56);
}

// The set bits of BITS from X0 to X1 inclusive.
inline int32_t bits_between(const uint64_t *bits, int64_t x0, int64_t x1) {
  const int64_t k0 = x0 >> 6, k1 = x1 >> 6;
  const uint64_t first = ~uint64_t(0) << (x0 & 63), last = ~uint64_t(0) >> (63 - (x1 & 63));
  if (k0 == k1) return bit_count(bits[k0] & first & last);
  int32_t n = bit_count(bits[k0] & first) + bit_count(bits[k1] & last);
  for (int64_t k = k0 + 1; k < k1; ++k) n += bit_count(bits[k]);
  return n;
}

// The box, pixels and sums of piece P from its runs.
void measure_piece(piece &p, const array<run> &runs) {
  p.x0 = INT32_MAX;
  p.x1 = -1;
  p.y0 = INT32_MAX;
  p.y1 = -1;
  p.n = 0;
  p.sx = p.sy = 0;
  p.strong = 0;
  for (int32_t i = p.first_run; i < p.first_run + p.runs; ++i) {
    const run &r = runs[i];
    const double len = double(r.x1 - r.x0 + 1);
    p.x0 = std::min(p.x0, r.x0);
    p.x1 = std::max(p.x1, r.x1);
    p.y0 = std::min(p.y0, r.y);
    p.y1 = std::max(p.y1, r.y);
    p.n += r.x1 - r.x0 + 1;
    p.sx += 0.5 * (double(r.x0) + double(r.x1)) * len;
    p.sy += double(r.y) * len;
    p.strong += r.strong;
  }
}

// The runs of MASK (bytes 0, 1 for ink, 2 for ink beyond the full
// contrast) and the pieces they make; RUNS ends sorted by piece.  NOISY:
// the contrast of MASK was bound by noise.
bool find_pieces(const uint8_t *mask, int64_t w, int64_t h, bool noisy, array<run> *runs,
                 array<piece> *pieces) {
  const int64_t words = (w + 63) / 64;
  array<uint64_t> bits;
  if (!bits.resize(2 * words)) return false;
  uint64_t *any = bits.data(), *strong_bits = any + words;
  // the runs of a page hold a few percent of its pixels
  if (!runs->reserve(std::max<int64_t>(16, w * h / 32))) return false;
  int64_t prev_begin = 0, prev_end = 0;
  for (int64_t y = 0; y < h; ++y) {
    const int64_t begin = runs->size();
    row_bits(mask + y * w, w, any, strong_bits);
    for (int64_t x = next_bit(any, words, 0, 0); x < w;) {
      const int64_t x1 = std::min(w, next_bit(any, words, x, ~uint64_t(0))) - 1;
      const int32_t id = int32_t(runs->size());
      if (!runs->push(run{int32_t(y), int32_t(x), int32_t(x1), id,
                          bits_between(strong_bits, x, x1)}))
        return false;
      x = next_bit(any, words, x1 + 1, 0);
    }
    const int64_t end = runs->size();
    // join with the runs of the row above that touch, diagonals included;
    // each set's root is its first run, whatever the order of the joins
    int64_t p = prev_begin;
    run *rs = runs->data();
    for (int64_t r = begin; r < end; ++r) {
      while (p < prev_end && rs[p].x1 < rs[r].x0 - 1) ++p;
      int32_t a = int32_t(r);  // the root of R
      for (int64_t q = p; q < prev_end && rs[q].x0 <= rs[r].x1 + 1; ++q) {
        const int32_t b = find_root(rs, int32_t(q));
        if (a != b) {
          rs[std::max(a, b)].piece = std::min(a, b);
          a = std::min(a, b);
        }
      }
    }
    prev_begin = begin;
    prev_end = end;
  }
  run *rs = runs->data();
  const int64_t nr = runs->size();
  // roots come first in index order, so one pass numbers the pieces; a
  // run's parent comes before it, already pointing at its root
  array<int32_t> number;
  if (!number.resize(nr)) return false;
  int32_t count = 0;
  for (int64_t i = 0; i < nr; ++i) {
    const int32_t root = rs[i].piece == i ? int32_t(i) : rs[rs[i].piece].piece;
    rs[i].piece = root;
    number[i] = root == i ? count++ : number[root];
  }
  if (!pieces->resize(count)) return false;
  for (int32_t k = 0; k < count; ++k) {
    piece &p = (*pieces)[k];
    p.line = -1;
    p.kind = faint;
    p.runs = 0;
    p.dim = false;
  }
  for (int64_t i = 0; i < nr; ++i) {
    rs[i].piece = number[i];
    ++(*pieces)[rs[i].piece].runs;
  }
  // runs grouped by piece (a stable counting sort), which keeps each
  // piece's runs in the order of the page
  array<run> sorted;
  if (!sorted.resize(nr)) return false;
  int32_t at = 0;
  int32_t *next = number.data();  // where each piece's next run goes
  for (int32_t k = 0; k < count; ++k) {
    (*pieces)[k].first_run = next[k] = at;
    at += (*pieces)[k].runs;
  }
  for (int64_t i = 0; i < nr; ++i) sorted[next[rs[i].piece]++] = rs[i];
  runs->swap(sorted);
  for (int32_t k = 0; k < count; ++k) measure_piece((*pieces)[k], *runs);
  // a piece is ink when a quarter of it is beyond the full contrast (a
  // speck of noise grown by the weak level is not); where the contrast is
  // bound by noise, letters in dim light or thinned by blur reach it less
  // often, and a piece with a dozen such pixels, an eighth of it, is dim:
  // ink when it is of the size of letters (the specks that noise leaves
  // are smaller, the texture of a photograph often larger)
  for (int32_t k = 0; k < count; ++k) {
    piece &p = (*pieces)[k];
    if (4 * p.strong >= p.n) p.kind = letter;
    p.dim = p.kind == faint && noisy && 8 * p.strong >= p.n && p.strong >= 12;
  }
  return true;
}

/*--------------------------------------------------------------------------
 * The page's direction.
 */

// Pieces of letter size, whose median size scales the lines.
bool letter_sized(const piece &p, double hmin, double hmax) {
  const double bw = p.x1 - p.x0 + 1, bh = p.y1 - p.y0 + 1;
  return std::max(bw, bh) >= hmin && std::max(bw, bh) <= 1.5 * hmax && p.n >= 4 &&
         std::min(bw, bh) <= hmax;
}

// The shape of piece P from the second moments of its pixels: its centre,
// its long axis (unit vector AX, AY), its length along it and its
// thickness across it, the width of the band its pixels fill (a letter
// gives about its width, letters run together into a word the height of
// the word), whatever the piece's direction.
struct blot {
  double x, y, ax, ay, length, thickness, ink;
};

blot shape_of(const piece &p, const array<run> &runs) {
  const double cx = p.sx / double(p.n), cy = p.sy / double(p.n);
  double sxx = 0, sxy = 0, syy = 0;
  for (int32_t i = p.first_run; i < p.first_run + p.runs; ++i) {
    const run &r = runs[i];
    const double m = r.x1 - r.x0 + 1, dx = 0.5 * (r.x0 + r.x1) - cx, dy = r.y - cy;
    sxx += m * dx * dx + m * (m * m - 1) / 12.0;
    sxy += m * dx * dy;
    syy += m * dy * dy;
  }
  // pixels are unit squares
  const double a = sxx / double(p.n) + 1.0 / 12, b = sxy / double(p.n),
               c = syy / double(p.n) + 1.0 / 12;
  const double half = 0.5 * (a - c), root = std::sqrt(half * half + b * b);
  const double major = 0.5 * (a + c) + root, minor = std::max(0.5 * (a + c) - root, 1.0 / 12);
  // the long axis: the eigenvector of the larger eigenvalue
  double ax = b, ay = major - a;
  if (std::fabs(half) >= std::fabs(b) && half >= 0) ax = major - c, ay = b;
  const double norm = std::hypot(ax, ay);
  if (norm > 0) {
    ax /= norm;
    ay /= norm;
  } else {
    ax = 1;
    ay = 0;
  }
  return blot{cx, cy, ax, ay, std::sqrt(12.0 * major), std::sqrt(12.0 * minor), double(p.n)};
}

// A point of the profile across the lines: part of a piece's ink.
struct spot {
  double x, y, weight;
};

// The sharpness of the profile across the direction T (radians) of the
// spots S (centred on the page): the sum of the squares of their weights
// in bins of WIDTH, each spot shared between its two nearest bins.  The
// page is cut along the direction into strips of LENGTH, each with its own
// profile, so that the lines of columns side by side need not line up.
// REACH bounds the spots' distance from the centre.  Negative on
// exhausted memory.
double sharpness(const array<spot> &s, double t, double width, double length, double reach,
                 array<double> *hist) {
  const double c = std::cos(t), sn = std::sin(t), inv = 1.0 / width, per = 1.0 / length;
  const int64_t nb = int64_t(2.0 * reach * inv) + 3, strips = int64_t(2.0 * reach * per) + 1;
  if (!hist->resize(nb * strips)) return -1;
  std::fill(hist->begin(), hist->end(), 0.0);
  double *h = hist->data();
  for (int64_t i = 0; i < s.size(); ++i) {
    const double f = (s[i].y * c - s[i].x * sn + reach) * inv;
    const int64_t k = int64_t(f), strip = int64_t((s[i].x * c + s[i].y * sn + reach) * per);
    const double up = (f - double(k)) * s[i].weight;
    double *hs = h + strip * nb;
    hs[k] += s[i].weight - up;
    hs[k + 1] += up;
  }
  double sum = 0;
  for (int64_t k = 0; k < nb * strips; ++k) sum += h[k] * h[k];
  return sum;
}

// Keeps in PEAK (FOUND of at most TRIES, best first) the bin K if its
// SCORE is among the best.
void keep_peak(int *peak, int *found, int tries, const double *score, int k) {
  int at = *found < tries ? (*found)++ : tries;
  while (at > 0 && score[peak[at - 1]] < score[k]) {
    if (at < tries) peak[at] = peak[at - 1];
    --at;
  }
  if (at < tries) peak[at] = k;
}

// The value below which lies half the weight of the values V (weights
// W, both not negative), to a quarter: a histogram of quarters up to
// 1024.  HIST is scratch.  False on exhausted memory.
bool weighted_median(const array<double> &v, const array<double> &w, array<double> *hist,
                     double *median) {
  constexpr int64_t bins = 4096;
  if (!hist->resize(bins)) return false;
  std::fill(hist->begin(), hist->end(), 0.0);
  double total = 0;
  for (int64_t i = 0; i < v.size(); ++i) {
    (*hist)[std::min<int64_t>(bins - 1, int64_t(4.0 * v[i]))] += w[i];
    total += w[i];
  }
  double below = 0;
  int64_t b = 0;
  while (b < bins - 1 && (below += (*hist)[b]) < 0.5 * total) ++b;
  *median = 0.25 * (double(b) + 0.5);
  return true;
}

// The direction of the lines (radians, in [-pi/2, pi/2)): the direction
// across which the ink of the pieces PIECES (letters, and letters run
// together into words, as points a letter apart along their long axis)
// crowds most sharply into lines.  Swept every degree over the half turn
// with coarse bins in strips of about a column; the best peaks, within 45
// degrees of the rows and beyond, refined to a fiftieth of a degree with
// fine bins in strips three times longer.  A direction beyond 45 degrees
// must be two and a half times as sharp as the best within: the columns
// of a table, or of the letters of a fixed-pitch font, can be sharper than
// its rows, but not by so much as the rows of a page turned by more than
// 45 degrees are.  False on exhausted memory.
bool page_direction(const array<piece> &pieces, const array<run> &runs, double hmin,
                    double hmax, double *angle) {
  *angle = 0;
  array<blot> blots;
  array<double> thick, root, inks, hist;
  for (int64_t k = 0; k < pieces.size(); ++k) {
    const piece &p = pieces[k];
    if (p.kind == faint || std::max(p.x1 - p.x0, p.y1 - p.y0) + 1 < hmin) continue;
    const blot o = shape_of(p, runs);
    if (o.thickness > hmax) continue;
    if (!blots.push(o) || !thick.push(o.thickness) || !root.push(std::sqrt(o.ink)) ||
        !inks.push(o.ink))
      return false;
  }
  const int64_t n = blots.size();
  if (n < 2) return true;
  // the typical piece, where half the ink lies (the specks of a noisy page,
  // however many, hold little): its ink weighs one, its thickness spaces
  // the points of longer ones
  double ink = 0, band = 0;
  if (!weighted_median(root, inks, &hist, &ink) || !weighted_median(thick, inks, &hist, &band))
    return false;
  ink *= ink;
  band = std::max(1.0, band);
  // a sample of the points of pieces of a tenth of the typical ink or more,
  // at most about 12000
  int64_t count = 0;
  for (int64_t i = 0; i < n; ++i)
    if (blots[i].ink >= 0.1 * ink)
      count += int64_t(std::min(8.0, std::max(1.0, std::round(blots[i].length / band))));
  const int64_t every = count / 12000 + 1;
  double xmin = 1e300, ymin = 1e300, xmax = -1e300, ymax = -1e300;
  array<spot> s;
  count = 0;
  for (int64_t i = 0; i < n; ++i) {
    const blot &o = blots[i];
    if (o.ink < 0.1 * ink) continue;
    const int m = int(std::min(8.0, std::max(1.0, std::round(o.length / band))));
    const double weight = std::min(o.ink / ink, 2.0 * m) / m;
    for (int j = 0; j < m; ++j) {
      if (count++ % every) continue;
      const double along = o.length * ((j + 0.5) / m - 0.5);
      const double x = o.x + along * o.ax, y = o.y + along * o.ay;
      if (!s.push(spot{x, y, weight})) return false;
      xmin = std::min(xmin, x);
      xmax = std::max(xmax, x);
      ymin = std::min(ymin, y);
      ymax = std::max(ymax, y);
    }
  }
  if (s.size() < 2) return true;
  const double xc = 0.5 * (xmin + xmax), yc = 0.5 * (ymin + ymax);
  const double reach = std::hypot(0.5 * (xmax - xmin), 0.5 * (ymax - ymin)) + 1.0;
  for (spot &o : s) {
    o.x -= xc;
    o.y -= yc;
  }
  // strips forty times the typical thickness long, a column or so, for
  // the sweep (the lines of columns side by side need not line up);
  // three times longer for the refinement, sharper
  const double strip = 40.0 * band;
  const double coarse = 0.8 * band, fine = 0.3 * band;
  const double deg = pi / 180.0;
  constexpr int steps = 180;  // degrees over the half turn
  double score[steps];
  // the sweep on at most about 800 of them
  array<spot> few;
  for (int64_t i = 0; i < s.size(); i += s.size() / 800 + 1)
    if (!few.push(s[i])) return false;
  for (int k = 0; k < steps; ++k)
    if ((score[k] = sharpness(few, (k - 90.0) * deg, coarse, strip, reach, &hist)) < 0)
      return false;
  // the best local peaks within 45 degrees and beyond, circularly
  constexpr int tries_in = 3, tries_out = 2;
  int peak_in[tries_in], peak_out[tries_out], found_in = 0, found_out = 0;
  for (int k = 0; k < steps; ++k) {
    if (score[k] < score[(k + steps - 1) % steps] || score[k] <= score[(k + 1) % steps]) continue;
    if (k >= 45 && k <= 135)
      keep_peak(peak_in, &found_in, tries_in, score, k);
    else
      keep_peak(peak_out, &found_out, tries_out, score, k);
  }
  // refined, those with a chance to win: within 45 degrees half as sharp
  // as the best, beyond half as sharp as they must be
  double best[2] = {-1, -1}, at[2] = {0, 0};
  const double first = found_in ? score[peak_in[0]] : 0.0;
  for (int j = 0; j < found_in + found_out; ++j) {
    const int k = j < found_in ? peak_in[j] : peak_out[j - found_in];
    if (score[k] < (j < found_in ? 0.5 : 1.25) * first) continue;
    double centre = (k - 90.0) * deg, top = -1;
    for (double step : {0.1, 0.02}) {
      double next = centre;
      for (int d = -6; d <= 6; ++d) {
        const double t = centre + d * step * deg;
        const double v = sharpness(s, t, fine, 3.0 * strip, reach, &hist);
        if (v < 0) return false;
        if (v > top) {
          top = v;
          next = t;
        }
      }
      centre = next;
    }
    if (centre >= 0.5 * pi) centre -= pi;
    if (centre < -0.5 * pi) centre += pi;
    const int side = j < found_in ? 0 : 1;
    if (top > best[side]) {
      best[side] = top;
      at[side] = centre;
    }
  }
  *angle = best[1] > 2.5 * best[0] ? at[1] : at[0];
  return true;
}

// The extent of piece P along (u) and across (v) the direction whose
// cosine and sine are C and S, from the ends of its runs; pixels are unit
// squares, HALF: half of one seen along the direction.
void turn_piece(piece &p, const array<run> &runs, double c, double s, double half) {
  double u0 = 1e300, u1 = -1e300, v0 = 1e300, v1 = -1e300;
  for (int32_t i = p.first_run; i < p.first_run + p.runs; ++i) {
    const run &r = runs[i];
    const double y = r.y;
    const double ua = r.x0 * c + y * s, ub = r.x1 * c + y * s;
    const double va = -r.x0 * s + y * c, vb = -r.x1 * s + y * c;
    u0 = std::min(u0, std::min(ua, ub));
    u1 = std::max(u1, std::max(ua, ub));
    v0 = std::min(v0, std::min(va, vb));
    if (va > v1) {
      v1 = va;
      p.bx = r.x0;
      p.by = y;
    }
    if (vb > v1) {
      v1 = vb;
      p.bx = r.x1;
      p.by = y;
    }
  }
  p.u0 = u0 - half;
  p.u1 = u1 + half;
  p.v0 = v0 - half;
  p.v1 = v1 + half;
}

// The extent of every piece along and across the direction ANGLE.
void turn_pieces(array<piece> *pieces, const array<run> &runs, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double half = 0.5 * (std::fabs(c) + std::fabs(s));
  for (piece &p : *pieces) turn_piece(p, runs, c, s, half);
}

/*--------------------------------------------------------------------------
 * Lines.
 */

struct line {
  double u0, u1, v0, v1;  // extent of its letters
  double level;           // centre across the line, followed along it
  double height;          // typical letter height
  int32_t letters;        // number of letters
  int32_t parent;         // union-find for joining pieces of lines
  double hs[8];           // the last letter heights
  int32_t nh;
  // after joining:
  double slope, fit_sxx;  // baseline slope dy/dx on the page, weight of its fit
  int32_t inliers;        // letters on the baseline
  int32_t alive;
};

double vheight(const piece &p) { return p.v1 - p.v0; }
double vcentre(const piece &p) { return 0.5 * (p.v0 + p.v1); }

int32_t line_root(array<line> &lines, int32_t i) {
  while (lines[i].parent != i) {
    lines[i].parent = lines[lines[i].parent].parent;
    i = lines[i].parent;
  }
  return i;
}

// The live lines sorted by the centre of their extent across, to find
// those near a level.
struct line_index {
  array<int32_t> ids;
  array<double> centres;
  double reach = 0;  // the largest half extent plus height of any line

  bool build(const array<line> &lines) {
    ids.clear();
    for (int64_t k = 0; k < lines.size(); ++k)
      if (lines[k].alive && !ids.push(int32_t(k))) return false;
    std::sort(ids.begin(), ids.end(), [&](int32_t a, int32_t b) {
      const double ca = lines[a].v0 + lines[a].v1, cb = lines[b].v0 + lines[b].v1;
      return ca < cb || (ca == cb && a < b);
    });
    if (!centres.resize(ids.size())) return false;
    reach = 0;
    for (int64_t i = 0; i < ids.size(); ++i) {
      const line &l = lines[ids[i]];
      centres[i] = 0.5 * (l.v0 + l.v1);
      reach = std::max(reach, 0.5 * (l.v1 - l.v0) + l.height);
    }
    return true;
  }
  // The positions in IDS of the lines whose extent, grown by their
  // height, may hold the level V: [*first, *last).
  void near(double v, int64_t *first, int64_t *last) const {
    *first = std::lower_bound(centres.data(), centres.data() + centres.size(), v - reach) -
             centres.data();
    *last = std::upper_bound(centres.data(), centres.data() + centres.size(), v + reach) -
            centres.data();
  }
};

void add_height(line &l, double h) {
  l.hs[l.nh % 8] = h;
  ++l.nh;
  double t[8];
  const int n = std::min(l.nh, 8);
  for (int i = 0; i < n; ++i) {  // insertion sort of at most 8
    int j = i;
    for (; j > 0 && t[j - 1] > l.hs[i]; --j) t[j] = t[j - 1];
    t[j] = l.hs[i];
  }
  l.height = n % 2 ? t[n / 2] : 0.5 * (t[n / 2 - 1] + t[n / 2]);
}

// Letters chained from left to right into pieces of lines: a letter joins
// the line whose level it sits on and whose end is less than REACH letter
// heights before it, else starts a line.  Wider gaps are bridged by
// joining the pieces of lines, which looks for the gutters of columns
// first.
bool chain_letters(array<piece> *pieces, const array<int32_t> &order, double reach,
                   array<line> *lines) {
  lines->clear();
  array<int32_t> active;
  for (int64_t k = 0; k < order.size(); ++k) {
    piece &p = (*pieces)[order[k]];
    const double hc = vheight(p), vc = vcentre(p);
    int32_t best = -1;
    double best_cost = 1e300;
    int64_t keep = 0;
    for (int64_t a = 0; a < active.size(); ++a) {
      line &l = (*lines)[active[a]];
      const double gap = p.u0 - l.u1;
      if (gap > 3.0 * l.height) continue;  // ended: no later letter reaches it
      active[keep++] = active[a];
      if (gap > reach * l.height) continue;
      if (hc > 2.2 * l.height || hc < 0.3 * l.height) continue;
      const double dv = std::fabs(vc - l.level);
      if (dv > 0.5 * l.height) continue;
      const double cost = dv / l.height + 0.2 * std::max(0.0, gap) / l.height;
      if (cost < best_cost) {
        best_cost = cost;
        best = active[a];
      }
    }
    active.resize(keep);
    if (best < 0) {
      line l{};
      l.u0 = p.u0;
      l.u1 = p.u1;
      l.v0 = p.v0;
      l.v1 = p.v1;
      l.level = vc;
      l.parent = int32_t(lines->size());
      l.letters = 1;
      add_height(l, hc);
      if (!lines->push(l)) return false;
      best = int32_t(lines->size() - 1);
      if (!active.push(best)) return false;
    } else {
      line &l = (*lines)[best];
      l.u1 = std::max(l.u1, p.u1);
      l.u0 = std::min(l.u0, p.u0);
      l.v0 = std::min(l.v0, p.v0);
      l.v1 = std::max(l.v1, p.v1);
      l.level = 0.6 * l.level + 0.4 * vc;
      ++l.letters;
      add_height(l, hc);
    }
    p.line = best;
  }
  return true;
}

// The levels of line L at its left and right ends: the mean centre of its
// first and last three letters.
struct line_ends {
  double left, right;
};

// A box along (u) and across (v) the lines.
struct extent {
  double u0, u1, v0, v1;
};

// A gutter as the lines on one side of a gap see it: the width of its
// white band, and the number of lines beside it on the side with fewer
// (A or B among them; 0: no gutter).
struct gutter_view {
  double width;
  int lines;
};

// Whether a gutter between columns of text runs down the gap U0..U1
// between lines A and B at level V and letter height H, as the lines on
// one SIDE tell (-1: above, 1: below, within 5 H): they leave a white band
// of at least BAND somewhere in the gap, and the lines beside the band
// make columns at least 8 H wide on both sides (text, not the cells of a
// table).  The photographs' extents BLOCKS stand in the columns as lines
// do.
gutter_view gutter_on_side(const array<line> &lines, const array<extent> &blocks, int32_t a,
                           int32_t b, double u0, double u1, double v, double h, double band,
                           int side) {
  const gutter_view none{0, 0};
  // (lines of letters under half as high, specks of noise among them,
  // tell nothing)
  auto near = [&](const line &l) {
    const double d = side * (0.5 * (l.v0 + l.v1) - v);
    return d > -0.3 * h && d <= 5.0 * h && l.height >= 0.5 * h;
  };
  // the covered parts of the gap, as intervals
  struct span {
    double lo, hi;
  };
  span cover[512];
  int nc = 0;
  for (int64_t k = 0; k < lines.size(); ++k) {
    const line &l = lines[k];
    if (k == a || k == b || !l.alive || !near(l)) continue;
    if (l.u1 > u0 && l.u0 < u1 && nc < 512)
      cover[nc++] = span{std::max(u0, l.u0), std::min(u1, l.u1)};
  }
  auto near_block = [&](const extent &e) {
    return side < 0 ? e.v1 > v - 5.0 * h && e.v0 < v + 0.3 * h
                    : e.v0 < v + 5.0 * h && e.v1 > v - 0.3 * h;
  };
  for (const extent &e : blocks)
    if (near_block(e) && e.u1 > u0 && e.u0 < u1 && nc < 512)
      cover[nc++] = span{std::max(u0, e.u0), std::min(u1, e.u1)};
  // the widest white band of the gap
  std::sort(cover, cover + nc, [](const span &x, const span &y) { return x.lo < y.lo; });
  double at = u0, band0 = 0, band1 = 0, widest = 0;
  for (int i = 0; i <= nc; ++i) {
    const double next = i < nc ? cover[i].lo : u1;
    if (next - at > widest) {
      widest = next - at;
      band0 = at;
      band1 = next;
    }
    if (i < nc) at = std::max(at, cover[i].hi);
  }
  if (widest < band) return none;
  // the lines beside the band on each side, A and B among them: those
  // ending before it within A's extent or six heights of the band (a
  // ragged column's ends, when A is a last word alone), those starting
  // after it that reach into B's, where the next column's left edge would
  // be (not the words after the wide spaces of justified lines, which
  // start anywhere) unless B; the width of their column from the band to
  // the far ends of most of them (the farthest quarter: a column's last
  // words of a paragraph or of a justified line are short pieces)
  const line &la = lines[a], &lb = lines[b];
  double left_far[64], right_far[64];
  int nl = 0, nr = 0;
  for (int64_t k = 0; k < lines.size(); ++k) {
    const line &l = lines[k];
    if (!l.alive || !(near(l) || k == a || k == b)) continue;
    if (l.u1 <= band0 + 0.01 && l.u1 > std::min(la.u0, band0 - 6.0 * h) && nl < 64) left_far[nl++] = l.u0;
    if (l.u0 >= band1 - 0.01 && (l.u0 <= band1 + 0.5 * h || k == b) && l.u0 < lb.u1 && nr < 64)
      right_far[nr++] = l.u1;
  }
  // (a photograph's edge may stand off its last piece by a letter or two)
  for (const extent &e : blocks) {
    if (!near_block(e)) continue;
    if (e.u1 <= band0 + 0.01 && e.u1 > la.u0 - 2.0 * h && nl < 64) left_far[nl++] = e.u0;
    if (e.u0 >= band1 - 0.01 && e.u0 < lb.u1 + 2.0 * h && nr < 64) right_far[nr++] = e.u1;
  }
  if (nl < 2 || nr < 2) return none;
  std::sort(left_far, left_far + nl);
  std::sort(right_far, right_far + nr);
  if (band0 - left_far[(nl - 1) / 4] < 8.0 * h || right_far[nr - 1 - (nr - 1) / 4] - band1 < 8.0 * h)
    return none;
  return gutter_view{widest, std::min(nl, nr)};
}

// A gutter seen on one side of the gap suffices when its band is wide
// (WIDE) or runs beside three lines; a narrower band beside two lines
// alone (the spaces after the full stops of two lines of a monospaced
// font, one under the other) must be seen on both sides.
bool gutter_between(const array<line> &lines, const array<extent> &blocks, int32_t a, int32_t b,
                    double u0, double u1, double v, double h, double band, double wide) {
  const gutter_view above = gutter_on_side(lines, blocks, a, b, u0, u1, v, h, band, -1);
  const gutter_view below = gutter_on_side(lines, blocks, a, b, u0, u1, v, h, band, 1);
  for (const gutter_view &g : {above, below})
    if (g.lines > 0 && (g.width >= wide || g.lines >= 3)) return true;
  return above.lines > 0 && below.lines > 0;
}

// The page's word space in letter heights: the gap between letters of a
// piece of line that one in ten exceeds (the spaces between words, not
// those between letters, stretched as a justified line stretches them);
// but when most gaps are wider than those within a word (0.3 height),
// blurred letters having run together into words, the median of those:
// all gaps are then between words, and justified lines stretch some far.
// LETTERS are in order along the lines.
bool word_space(const array<piece> &pieces, const array<int32_t> &letters,
                const array<line> &lines, double *space) {
  *space = 0;
  array<double> last_end, gaps;
  if (!last_end.resize(lines.size())) return false;
  std::fill(last_end.begin(), last_end.end(), std::numeric_limits<double>::quiet_NaN());
  for (int64_t i = 0; i < letters.size(); ++i) {
    const piece &p = pieces[letters[i]];
    const line &l = lines[p.line];
    if (!std::isnan(last_end[p.line]) && l.height > 0 &&
        !gaps.push(std::max(0.0, p.u0 - last_end[p.line]) / l.height))
      return false;
    last_end[p.line] =
        std::isnan(last_end[p.line]) ? p.u1 : std::max(last_end[p.line], p.u1);
  }
  if (gaps.size() == 0) return true;
  // the gaps wider than those between the letters of a word
  const int64_t total = gaps.size();
  int64_t words = 0;
  for (int64_t i = 0; i < total; ++i) words += gaps[i] > 0.3;
  if (words < 10 || 2 * words < total) {
    const int64_t at = total * 9 / 10;
    std::nth_element(gaps.begin(), gaps.begin() + at, gaps.end());
    *space = gaps[at];
  } else {
    words = 0;
    for (int64_t i = 0; i < total; ++i)
      if (gaps[i] > 0.3) gaps[words++] = gaps[i];
    *space = median_of(gaps.data(), words);
  }
  return true;
}

// Pieces of one line joined: the nearest piece on the right at the same
// level, across any gap that no gutter of columns runs down.  A gutter is
// a white band at least 1.2 letter heights wide, and 1.6 times the page's
// word space SPACE (the spaces of a monospaced font fall one under
// another); one under 2.5 spaces must run beside more lines.  Gaps too
// narrow to hold one are joined first, so that the gutters are looked for
// between lines as joined (a justified line's words are pieces until
// then); the photographs' extents BLOCKS stand in columns as text does.
// False on exhausted memory.
bool join_pieces(array<line> *lines, const array<line_ends> &ends, double space,
                 const array<extent> &blocks) {
  const int64_t n = lines->size();
  array<int32_t> left_of;  // the piece each one joins on its left, -1
  array<double> gap_to;
  if (!left_of.resize(n) || !gap_to.resize(n)) return false;
  for (int64_t b = 0; b < n; ++b) {
    const line &lb = (*lines)[b];
    left_of[b] = -1;
    if (!lb.alive) continue;
    double best_gap = 1e300;
    for (int64_t a = 0; a < n; ++a) {
      const line &la = (*lines)[a];
      if (a == b || !la.alive) continue;
      const double gap = lb.u0 - la.u1;
      if (gap < -0.3 * std::min(la.height, lb.height)) continue;
      const double h = std::max(la.height, lb.height);
      if (std::max(la.height, lb.height) > 1.7 * std::min(la.height, lb.height)) continue;
      // the same level at the near ends; a piece of one to three marks
      // (">>>", "--") may sit off it, within the other's extent
      const bool level = std::fabs(ends[b].left - ends[a].right) <= 0.4 * h;
      const line &small = la.letters <= lb.letters ? la : lb,
                 &large = la.letters <= lb.letters ? lb : la;
      const bool inside = small.letters <= 3 && gap < 1.6 * h &&
                          std::min(small.v1, large.v1) - std::max(small.v0, large.v0) >=
                              0.5 * (small.v1 - small.v0);
      if (!level && !inside) continue;
      if (gap < best_gap) {
        best_gap = gap;
        left_of[b] = int32_t(a);
      }
    }
    gap_to[b] = best_gap;
  }
  auto band_for = [&](int64_t b, double scale) {
    const double h = std::max((*lines)[left_of[b]].height, (*lines)[b].height);
    return std::max(1.2, scale * space) * h;
  };
  auto unite = [&](int32_t a, int32_t b) {
    const int32_t ra = line_root(*lines, a), rb = line_root(*lines, b);
    if (ra != rb) (*lines)[std::max(ra, rb)].parent = std::min(ra, rb);
  };
  for (int64_t b = 0; b < n; ++b)
    if (left_of[b] >= 0 && gap_to[b] < band_for(b, 1.6)) unite(left_of[b], int32_t(b));
  // the lines as joined so far, each at its root
  array<line> joined;
  if (!joined.resize(n)) return false;
  std::copy(lines->begin(), lines->end(), joined.begin());
  for (int64_t k = 0; k < n; ++k) {
    if (!joined[k].alive) continue;
    const int32_t r = line_root(*lines, int32_t(k));
    if (r == k) continue;
    line &root = joined[r];
    root.u0 = std::min(root.u0, joined[k].u0);
    root.u1 = std::max(root.u1, joined[k].u1);
    root.v0 = std::min(root.v0, joined[k].v0);
    root.v1 = std::max(root.v1, joined[k].v1);
    joined[k].alive = 0;
  }
  for (int64_t b = 0; b < n; ++b) {
    if (left_of[b] < 0 || gap_to[b] < band_for(b, 1.6)) continue;
    const int32_t a = left_of[b];
    const int32_t ra = line_root(joined, a), rb = line_root(joined, int32_t(b));
    if (ra == rb) continue;
    const double h = std::max((*lines)[a].height, (*lines)[b].height);
    if (gutter_between(joined, blocks, ra, rb, (*lines)[a].u1, (*lines)[b].u0,
                       0.5 * (ends[a].right + ends[b].left), h, band_for(b, 1.6),
                       band_for(b, 2.5)))
      continue;
    unite(a, int32_t(b));
  }
  return true;
}

/*--------------------------------------------------------------------------
 * Reading order: a block whose lines leave a white gap running down
 * between them is read part by part from left to right; otherwise band by
 * band from top to bottom, bands that together have such a gap (columns
 * under a heading) read as one block.
 */

struct box {
  double u0, u1, v0, v1;
  int32_t id;
};

// Whether the boxes B[0..n) leave a white gap running down between them.
bool has_column_gap(box *b, int64_t n) {
  if (n < 2) return false;
  std::sort(b, b + n, [](const box &x, const box &y) {
    return x.u0 < y.u0 || (x.u0 == y.u0 && x.id < y.id);
  });
  double reach = b[0].u1;
  for (int64_t i = 1; i < n; ++i) {
    if (b[i].u0 > reach) return true;
    reach = std::max(reach, b[i].u1);
  }
  return false;
}

bool read_block(box *b, int64_t n, array<int32_t> *out, array<box> *tmp, int depth) {
  if (n == 1) return out->push(b[0].id);
  if (depth > 64) {
    std::sort(b, b + n, [](const box &x, const box &y) {
      return x.v0 < y.v0 || (x.v0 == y.v0 && x.id < y.id);
    });
    for (int64_t i = 0; i < n; ++i)
      if (!out->push(b[i].id)) return false;
    return true;
  }
  if (has_column_gap(b, n)) {  // sorted by u0 now
    int64_t start = 0;
    double reach = b[0].u1;
    for (int64_t i = 1; i <= n; ++i) {
      if (i == n || b[i].u0 > reach) {
        if (!read_block(b + start, i - start, out, tmp, depth + 1)) return false;
        start = i;
      }
      if (i < n) reach = std::max(reach, b[i].u1);
    }
    return true;
  }
  // bands from top to bottom
  std::sort(b, b + n, [](const box &x, const box &y) {
    return x.v0 < y.v0 || (x.v0 == y.v0 && x.id < y.id);
  });
  // (lines that overlap by under a third of the lower one's height, as
  // lines cut apart where they touched do along a slight slope, are bands
  // of their own)
  array<int64_t> band_start;
  double reach = b[0].v1;
  if (!band_start.push(0)) return false;
  for (int64_t i = 1; i < n; ++i) {
    if (b[i].v0 > reach - (b[i].v1 - b[i].v0) / 3.0 && !band_start.push(i)) return false;
    reach = std::max(reach, b[i].v1);
  }
  const int64_t nb = band_start.size();
  if (!band_start.push(n)) return false;
  if (nb == 1) {  // one band: side by side
    std::sort(b, b + n, [](const box &x, const box &y) {
      return x.u0 < y.u0 || (x.u0 == y.u0 && x.id < y.id);
    });
    for (int64_t i = 0; i < n; ++i)
      if (!out->push(b[i].id)) return false;
    return true;
  }
  // groups of consecutive bands
  int64_t g0 = 0;                                       // first band of the group
  auto gap_in = [&](int64_t from, int64_t to) -> int {  // bands [from, to)
    const int64_t i0 = band_start[from], i1 = band_start[to];
    if (!tmp->resize(i1 - i0)) return -1;
    std::copy(b + i0, b + i1, tmp->data());
    return has_column_gap(tmp->data(), i1 - i0) ? 1 : 0;
  };
  for (int64_t k = 1; k <= nb; ++k) {
    bool close = k == nb;
    if (!close) {
      const int with = gap_in(g0, k + 1);
      if (with < 0) return false;
      if (!with) close = true;
    }
    if (close) {
      const int64_t i0 = band_start[g0], i1 = band_start[k];
      if (!read_block(b + i0, i1 - i0, out, tmp, depth + 1)) return false;
      g0 = k;
    }
  }
  return true;
}

/*--------------------------------------------------------------------------
 * The tone of the page's background: what photographs show.
 */

// TO (GW x GH cells): VALUE where any of the 3 x 3 cells of FROM around
// has it, else the other value (of 0 and 1).
void spread_cells(const array<uint8_t> &from, array<uint8_t> *to, int64_t gw, int64_t gh,
                  uint8_t value) {
  for (int64_t y = 0; y < gh; ++y)
    for (int64_t x = 0; x < gw; ++x) {
      uint8_t v = !value;
      for (int64_t yy = std::max<int64_t>(0, y - 1); yy <= std::min(gh - 1, y + 1); ++yy)
        for (int64_t xx = std::max<int64_t>(0, x - 1); xx <= std::min(gw - 1, x + 1); ++xx)
          if (from[yy * gw + xx] == value) v = value;
      (*to)[y * gw + x] = v;
    }
}

// The background of the page in cells of tone_cell pixels: the sum of
// the sampled pixels that are not ink and their number, the number of
// pixels sampled (one in STEP along rows and columns: 2, or 4 on pages of
// over four million pixels, whose letters are large), and the sum and
// number of the ink pixels sampled.
constexpr int64_t tone_cell = 8;
struct page_tone {
  int64_t gw = 0, gh = 0, step = 2;
  array<double> sum;
  array<int32_t> background, sampled;
  double ink_sum = 0;
  int64_t ink_count = 0;
};

template <class T>
bool measure_tone(const T *src, int64_t w, int64_t h, int64_t stride, const uint8_t *mask,
                  page_tone *out) {
  out->gw = (w + tone_cell - 1) / tone_cell;
  out->gh = (h + tone_cell - 1) / tone_cell;
  const int64_t n = out->gw * out->gh;
  if (!out->sum.resize(n) || !out->background.resize(n) || !out->sampled.resize(n)) return false;
  std::fill(out->sum.begin(), out->sum.end(), 0.0);
  std::fill(out->background.begin(), out->background.end(), 0);
  std::fill(out->sampled.begin(), out->sampled.end(), 0);
  double ink_sum = 0;
  int64_t ink_count = 0;
  const int64_t step = double(w) * double(h) > 4e6 ? 4 : 2;
  out->step = step;
  for (int64_t y = 0; y < h; y += step) {
    const T *row = src + y * stride;
    const uint8_t *ink_row = mask + y * w;
    double *sum = out->sum.data() + (y / tone_cell) * out->gw;
    int32_t *background = out->background.data() + (y / tone_cell) * out->gw;
    int32_t *sampled = out->sampled.data() + (y / tone_cell) * out->gw;
    // a cell's samples summed apart, then stored once
    for (int64_t c = 0; c < out->gw; ++c) {
      double bg_sum = 0, cell_ink = 0;
      int32_t bg = 0, n = 0, inked = 0;
      for (int64_t x = c * tone_cell; x < std::min(w, (c + 1) * tone_cell); x += step) {
        const double v = double(row[x]);
        // non-finite pixels and those far beyond any page's range tell nothing
        if constexpr (std::is_floating_point_v<T>)
          if (!(std::fabs(v) < 1e30)) continue;
        const bool ink = ink_row[x] != 0;
        ++n;
        bg += !ink;
        inked += ink;
        bg_sum += ink ? 0.0 : v;
        cell_ink += ink ? v : 0.0;
      }
      sampled[c] += n;
      background[c] += bg;
      sum[c] += bg_sum;
      ink_sum += cell_ink;
      ink_count += inked;
    }
  }
  out->ink_sum = ink_sum;
  out->ink_count = ink_count;
  return true;
}

/*--------------------------------------------------------------------------
 * The whole.
 */

struct finder {
  int64_t w, h;
  double hmin, hmax;
  page_tone tone;
  bool noisy;  // the contrast was bound by noise
  array<run> runs;
  array<piece> pieces;
  array<line> lines;
  array<int32_t> final_of;  // line -> final index, -1
  array<int32_t> members;   // the characters' pieces, in the result's order
};

// OWNERS (W x H): the number of the line of each pixel of ink, 0 elsewhere.
void fill_owners(const finder &f, int64_t *owners) {
  std::memset(owners, 0, size_t(f.w) * size_t(f.h) * sizeof(int64_t));
  for (int64_t i = 0; i < f.members.size(); ++i) {
    const piece &p = f.pieces[f.members[i]];
    const int64_t label = f.final_of[p.line] + 1;
    for (int32_t r = p.first_run; r < p.first_run + p.runs; ++r) {
      const run &rr = f.runs[r];
      std::fill(owners + rr.y * f.w + rr.x0, owners + rr.y * f.w + rr.x1 + 1, label);
    }
  }
}

// The baseline y = a + s x, in page pixels, of the N letters MEMBERS of
// a line of letter height HEIGHT running near the direction ANGLE: the
// lowest pixel of each letter across the line is fitted by least squares,
// starting from the level most of them share (the baseline, not the
// descenders), those more than 0.12 HEIGHT off the fit left out in turn.
// Returns the slope s; *SXX_OUT receives the weight of the fit (0 when
// it failed), *INLIERS the number of letters within a quarter height of
// the baseline.
double baseline_fit(const array<piece> &pieces, const int32_t *members, int64_t n, double height,
                    double angle, double *sxx_out, int64_t *inliers) {
  const double s0 = std::tan(angle), c0 = std::cos(angle);
  *sxx_out = 0;
  *inliers = n;
  if (n < 3) return s0;
  double xs[4096], ys[4096];
  n = std::min<int64_t>(n, 4096);
  for (int64_t i = 0; i < n; ++i) {
    xs[i] = pieces[members[i]].bx;
    ys[i] = pieces[members[i]].by;
  }
  // distances across the line are c0 times those along y
  const double tol = std::max(1.0, 0.12 * height) / c0;
  const int64_t step = n > 256 ? (n + 255) / 256 : 1;
  double a = ys[0] - s0 * xs[0], s = s0;
  int64_t most = -1;
  for (int64_t i = 0; i < n; i += step) {
    const double ai = ys[i] - s0 * xs[i];
    int64_t c = 0;
    for (int64_t j = 0; j < n; j += step) c += std::fabs(ys[j] - s0 * xs[j] - ai) <= tol;
    if (c > most) {
      most = c;
      a = ai;
    }
  }
  for (int pass = 0; pass < 4; ++pass) {
    double sx = 0, sy = 0;
    int64_t m = 0;
    for (int64_t i = 0; i < n; ++i)
      if (std::fabs(ys[i] - (a + s * xs[i])) <= tol) {
        sx += xs[i];
        sy += ys[i];
        ++m;
      }
    if (m < 3) break;
    const double xm = sx / double(m), ym = sy / double(m);
    double sxx = 0, sxy = 0;
    for (int64_t i = 0; i < n; ++i)
      if (std::fabs(ys[i] - (a + s * xs[i])) <= tol) {
        sxx += (xs[i] - xm) * (xs[i] - xm);
        sxy += (xs[i] - xm) * (ys[i] - ym);
      }
    if (!(sxx > 0)) break;
    s = sxy / sxx;
    a = ym - s * xm;
    *sxx_out = sxx;
  }
  if (!(*sxx_out > 0)) s = s0;
  int64_t m = 0;
  for (int64_t i = 0; i < n; ++i) m += std::fabs(ys[i] - (a + s * xs[i])) * c0 <= 0.25 * height;
  *inliers = m;
  return s;
}

// The letters of LETTERS whose line is no longer alive become marks, and
// leave the list.
void letters_to_marks(array<piece> *pieces, const array<line> &lines, array<int32_t> *letters) {
  int64_t keep = 0;
  for (int64_t k = 0; k < letters->size(); ++k) {
    piece &p = (*pieces)[(*letters)[k]];
    if (lines[p.line].alive) {
      (*letters)[keep++] = (*letters)[k];
    } else {
      p.kind = mark;
      p.line = -1;
    }
  }
  letters->resize(keep);
}

// Where small blurred lines nearly touch, the descenders of one line run
// into the ascenders of the next, and the words meet in one piece two
// lines high, which would gather the letters of both lines.  Such a piece
// (turned along ANGLE) is cut across the lines where its ink, profiled
// across them, has a neck between two bands of a line's height: the rows
// at the neck hold a few pixels against the full rows of either band and
// against the width of the piece (not the waist of a large letter).  The
// runs beyond the neck become a piece of their own, of the same kind.
// The height of a line is told by the pieces' own: three quarters of the
// pieces of ink are no higher.  False on exhausted memory.
template <class Pictured>
bool cut_touching_lines(finder &f, double angle, Pictured pictured, array<int32_t> *letters) {
  array<piece> &ps = f.pieces;
  const int64_t np = ps.size();
  array<double> hs;
  for (int64_t k = 0; k < np; ++k) {
    const piece &p = ps[k];
    const double vh = vheight(p);
    if (p.kind == letter && vh >= f.hmin && vh <= f.hmax && !hs.push(vh))
      return false;
  }
  if (hs.size() < 8) return true;
  const int64_t at = (3 * hs.size()) / 4;
  std::nth_element(hs.begin(), hs.begin() + at, hs.end());
  const double tall = hs[at];
  const double c = std::cos(angle), s = std::sin(angle);
  const double half = 0.5 * (std::fabs(c) + std::fabs(s));
  array<double> rows, smooth;
  array<run> part;
  for (int64_t k = 0; k < np; ++k) {
    const piece p = ps[k];
    const double vh = vheight(p);
    if (p.kind != letter || vh < 1.5 * tall || vh > 3.2 * tall || vh > f.hmax || pictured(p))
      continue;
    // the piece's pixels counted by rows across the lines
    const int64_t nb = int64_t(vh) + 2;
    if (!rows.resize(nb) || !smooth.resize(nb)) return false;
    std::fill(rows.begin(), rows.end(), 0.0);
    for (int32_t i = p.first_run; i < p.first_run + p.runs; ++i) {
      const run &r = f.runs[i];
      for (int32_t x = r.x0; x <= r.x1; ++x) {
        const int64_t b = int64_t(-x * s + r.y * c - p.v0);
        rows[std::min(std::max<int64_t>(b, 0), nb - 1)] += 1.0;
      }
    }
    for (int64_t b = 0; b < nb; ++b)
      smooth[b] =
          (rows[std::max<int64_t>(b - 1, 0)] + rows[b] + rows[std::min(b + 1, nb - 1)]) / 3.0;
    // the neck: the emptiest row with a band of 0.4 of a line on either side
    const int64_t lo = std::max<int64_t>(1, int64_t(0.4 * tall));
    const int64_t hi = nb - 1 - std::max<int64_t>(1, int64_t(0.4 * tall));
    int64_t neck = -1;
    for (int64_t b = lo; b <= hi; ++b)
      if (neck < 0 || smooth[b] < smooth[neck]) neck = b;
    if (neck < 0) continue;
    const double above = *std::max_element(smooth.begin(), smooth.begin() + neck);
    const double below = *std::max_element(smooth.begin() + neck + 1, smooth.end());
    const double width = p.u1 - p.u0;
    if (smooth[neck] > 0.25 * std::min(above, below) || smooth[neck] > 0.15 * width) continue;
    // the bands no higher than a line and a half each
    const double cut = p.v0 + double(neck) + 0.5;
    if (cut - p.v0 > 1.6 * tall || p.v1 - cut > 1.6 * tall) continue;
    // letters of either line beside the piece, level with the middle of
    // the ink of its band
    auto beside = [&](int64_t from, int64_t to) {
      double sum = 0, weight = 0;
      for (int64_t b = from; b < to; ++b) {
        sum += rows[b] * (double(b) + 0.5);
        weight += rows[b];
      }
      if (!(weight > 0)) return false;
      const double level = p.v0 + sum / weight;
      for (int64_t q = 0; q < np; ++q) {
        const piece &o = ps[q];
        const double oh = vheight(o);
        if (q == k || o.kind != letter || oh < 0.3 * tall || oh > 1.6 * tall) continue;
        if (std::fabs(vcentre(o) - level) > 0.25 * tall ||
            std::max(o.u0 - p.u1, p.u0 - o.u1) > 3.0 * tall)
          continue;
        return true;
      }
      return false;
    };
    if (!beside(0, neck) || !beside(neck, nb)) continue;
    // the runs before the neck first, then those beyond it
    if (!part.resize(p.runs)) return false;
    int32_t filled = 0, before = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (int32_t i = p.first_run; i < p.first_run + p.runs; ++i) {
        const run &r = f.runs[i];
        const bool beyond = -0.5 * (r.x0 + r.x1) * s + r.y * c >= cut;
        if (beyond == (pass == 1)) part[filled++] = r;
      }
      if (pass == 0) before = filled;
    }
    if (before == 0 || before == p.runs) continue;
    const int32_t id = int32_t(ps.size());
    for (int32_t i = 0; i < p.runs; ++i) {
      part[i].piece = i < before ? int32_t(k) : id;
      f.runs[p.first_run + i] = part[i];
    }
    piece a = p, b = p;
    a.runs = before;
    b.first_run = p.first_run + before;
    b.runs = p.runs - before;
    measure_piece(a, f.runs);
    measure_piece(b, f.runs);
    turn_piece(a, f.runs, c, s, half);
    turn_piece(b, f.runs, c, s, half);
    ps[k] = a;
    if (!ps.push(b) || !letters->push(id)) return false;
  }
  return true;
}

// Where the page shows a photograph: cells of about one and a half letters
// SCALE whose background differs from the paper's by more than a third of
// the distance from paper to ink, or that are mostly ink (a solid mass).
// The paper's level follows uneven light: a quadratic surface fitted to
// the cells near it.
struct photo_map {
  int64_t cell = 1, gw = 0, gh = 0;
  array<uint8_t> on;  // gw x gh: 1 on photographs, in groups of a few letters' size
  array<extent> boxes;  // their extents along (u) and across (v) the lines
  double coef[6] = {0, 0, 0, 0, 0, 0};  // the paper's level, over the cells
  double span = 0;                      // from paper to ink; 0: no photograph told
  void terms(double gx, double gy, double *t) const {
    const double x = 2.0 * gx / double(gw) - 1.0, y = 2.0 * gy / double(gh) - 1.0;
    t[0] = 1;
    t[1] = x;
    t[2] = y;
    t[3] = x * x;
    t[4] = x * y;
    t[5] = y * y;
  }
  // the paper's level at (GX, GY) in units of cells
  double paper(double gx, double gy) const {
    double t[6];
    terms(gx, gy, t);
    double f = 0;
    for (int i = 0; i < 6; ++i) f += coef[i] * t[i];
    return f;
  }
  bool at(int64_t gx, int64_t gy) const {
    return gx >= 0 && gy >= 0 && gx < gw && gy < gh && on[gy * gw + gx];
  }
};

bool photo_cells(const page_tone &tone, double scale, double angle, photo_map *map) {
  const double cos_a = std::cos(angle), sin_a = std::sin(angle);
  const int64_t agg = std::max<int64_t>(1, std::llround(1.5 * scale / double(tone_cell)));
  const int64_t c = agg * tone_cell;
  const int64_t gw = (tone.gw + agg - 1) / agg, gh = (tone.gh + agg - 1) / agg;
  map->cell = c;
  map->gw = gw;
  map->gh = gh;
  array<uint8_t> *photo = &map->on;
  const int64_t n = gw * gh;
  if (n <= 0) return true;
  if (!photo->resize(n)) return false;
  std::fill(photo->begin(), photo->end(), 0);
  array<double> level;
  array<uint8_t> state;  // 0: too few samples, 1: background level known, 2: solid
  if (!level.resize(n) || !state.resize(n)) return false;
  const int64_t full = (c / tone.step) * (c / tone.step);
  array<double> known;
  for (int64_t gy = 0; gy < gh; ++gy)
    for (int64_t gx = 0; gx < gw; ++gx) {
      double sum = 0;
      int64_t bg = 0, sampled = 0;
      for (int64_t ty = gy * agg; ty < std::min(tone.gh, (gy + 1) * agg); ++ty)
        for (int64_t tx = gx * agg; tx < std::min(tone.gw, (gx + 1) * agg); ++tx) {
          sum += tone.sum[ty * tone.gw + tx];
          bg += tone.background[ty * tone.gw + tx];
          sampled += tone.sampled[ty * tone.gw + tx];
        }
      const int64_t k = gy * gw + gx;
      state[k] = 0;
      if (sampled < full / 2) continue;
      if (4 * bg < sampled) {
        state[k] = 2;
      } else {
        state[k] = 1;
        level[k] = sum / double(bg);
        if (!known.push(level[k])) return false;
      }
    }
  if (known.size() < 4 || tone.ink_count == 0) return true;
  const double paper = median_of(known.data(), known.size());
  const double span = std::fabs(paper - tone.ink_sum / double(tone.ink_count));
  if (!(span > 0)) return true;
  // a page whose background keeps near its median everywhere, lit evenly,
  // shows no photograph
  bool strays = false;
  for (int64_t k = 0; k < n && !strays; ++k)
    strays = state[k] == 2 || (state[k] == 1 && std::fabs(level[k] - paper) > span / 3.0);
  if (!strays) return true;
  // the paper's level: a quadratic in the cell's position (from -1 to 1),
  // fitted to the cells within a shrinking distance of the last fit
  double *coef = map->coef;
  coef[0] = paper;
  auto terms = [&](int64_t gx, int64_t gy, double *t) {
    map->terms(double(gx) + 0.5, double(gy) + 0.5, t);
  };
  auto field = [&](int64_t gx, int64_t gy) {
    return map->paper(double(gx) + 0.5, double(gy) + 0.5);
  };
  for (const double tol : {1e300, 0.5, 0.3, 0.2, 0.15}) {
    double a[6][7] = {};
    int64_t m = 0;
    for (int64_t gy = 0; gy < gh; ++gy)
      for (int64_t gx = 0; gx < gw; ++gx) {
        const int64_t k = gy * gw + gx;
        if (state[k] != 1 || std::fabs(level[k] - field(gx, gy)) > tol * span) continue;
        double t[6];
        terms(gx, gy, t);
        for (int i = 0; i < 6; ++i) {
          for (int j = 0; j < 6; ++j) a[i][j] += t[i] * t[j];
          a[i][6] += t[i] * level[k];
        }
        ++m;
      }
    if (m < 24) break;
    // Gaussian elimination with partial pivoting
    bool solved = true;
    for (int i = 0; i < 6 && solved; ++i) {
      int best = i;
      for (int r = i + 1; r < 6; ++r)
        if (std::fabs(a[r][i]) > std::fabs(a[best][i])) best = r;
      if (!(std::fabs(a[best][i]) > 1e-9 * double(m))) {
        solved = false;
        break;
      }
      for (int j = 0; j < 7; ++j) std::swap(a[i][j], a[best][j]);
      for (int r = 0; r < 6; ++r) {
        if (r == i) continue;
        const double q = a[r][i] / a[i][i];
        for (int j = i; j < 7; ++j) a[r][j] -= q * a[i][j];
      }
    }
    if (!solved) break;
    for (int i = 0; i < 6; ++i) coef[i] = a[i][6] / a[i][i];
  }
  map->span = span;
  for (int64_t gy = 0; gy < gh; ++gy)
    for (int64_t gx = 0; gx < gw; ++gx) {
      const int64_t k = gy * gw + gx;
      (*photo)[k] = state[k] == 2 ||
                    (state[k] == 1 && std::fabs(level[k] - field(gx, gy)) > span / 3.0);
    }
  // closed over a cell (the eyes of a face, the holes of smooth skin), and
  // groups of fewer than eight cells dropped (a shaded word, a bar)
  array<uint8_t> grown;
  if (!grown.resize(n)) return false;
  spread_cells(*photo, &grown, gw, gh, 1);
  spread_cells(grown, photo, gw, gh, 0);
  {
    array<int32_t> stack, group;
    for (int64_t k = 0; k < n; ++k) {
      if ((*photo)[k] != 1) continue;
      stack.clear();
      group.clear();
      (*photo)[k] = 2;
      if (!stack.push(int32_t(k))) return false;
      while (stack.size()) {
        const int32_t q = stack[stack.size() - 1];
        stack.resize(stack.size() - 1);
        if (!group.push(q)) return false;
        const int64_t qx = q % gw, qy = q / gw;
        for (int64_t yy = std::max<int64_t>(0, qy - 1); yy <= std::min(gh - 1, qy + 1); ++yy)
          for (int64_t xx = std::max<int64_t>(0, qx - 1); xx <= std::min(gw - 1, qx + 1); ++xx)
            if ((*photo)[yy * gw + xx] == 1) {
              (*photo)[yy * gw + xx] = 2;
              if (!stack.push(int32_t(yy * gw + xx))) return false;
            }
      }
      const uint8_t keep = group.size() >= 8 ? 3 : 0;
      for (int32_t q : group) (*photo)[q] = keep;
      if (!keep) continue;
      // its extent along and across the lines: photographs are rectangles
      // set square to the text, whose edges the cells only half see
      extent e{1e300, -1e300, 1e300, -1e300};
      for (int32_t q : group)
        for (int corner = 0; corner < 4; ++corner) {
          const double x = (double(q % gw) + 0.25 + 0.5 * (corner & 1)) * double(c);
          const double y = (double(q / gw) + 0.25 + 0.5 * (corner / 2)) * double(c);
          const double u = x * cos_a + y * sin_a, v = -x * sin_a + y * cos_a;
          e.u0 = std::min(e.u0, u);
          e.u1 = std::max(e.u1, u);
          e.v0 = std::min(e.v0, v);
          e.v1 = std::max(e.v1, v);
        }
      if (!map->boxes.push(e)) return false;
    }
    for (uint8_t &v : *photo) v = v == 3;
  }
  return true;
}

// The lines of the pieces of F along the direction ANGLE (radians); SCALE
// is the median letter size.  *PAGE_SLOPE receives the slope dy/dx of the
// pooled baselines (tan ANGLE when none was fitted).  False on exhausted
// memory.
bool group_lines(finder &f, double angle, double scale, double *page_slope) {
  array<piece> &ps = f.pieces;
  int64_t np = ps.size();  // grows where pieces are cut
  f.lines.clear();
  for (piece &p : ps) {
    p.line = -1;
    if (p.dim) p.kind = faint;  // weighed afresh at this direction
  }
  turn_pieces(&ps, f.runs, angle);

  // where photographs are
  photo_map photo;
  if (!photo_cells(f.tone, scale, angle, &photo)) return false;
  auto in_photo_box = [&](const piece &p) {
    const double uc = 0.5 * (p.u0 + p.u1), vc = vcentre(p);
    for (const extent &e : photo.boxes)
      if (uc >= e.u0 && uc <= e.u1 && vc >= e.v0 && vc <= e.v1) return true;
    return false;
  };
  auto in_photo = [&](const piece &p) {
    return in_photo_box(p) || photo.at(int64_t(p.sx / double(p.n)) / photo.cell,
                                       int64_t(p.sy / double(p.n)) / photo.cell);
  };
  // with the cells around it: away from the photograph's edge, where the
  // text beside it lies
  auto deep_in_photo = [&](const piece &p) {
    const int64_t gx = int64_t(p.sx / double(p.n)) / photo.cell;
    const int64_t gy = int64_t(p.sy / double(p.n)) / photo.cell;
    for (int64_t y = gy - 1; y <= gy + 1; ++y)
      for (int64_t x = gx - 1; x <= gx + 1; ++x)
        if (!photo.at(x, y)) return false;
    return true;
  };

  // kinds: pictures, letters, marks
  array<int32_t> letters;
  // where pictures are: the cells near their solid parts, and the boxes of
  // the drawings (pictures with few letters inside)
  const int64_t cell = std::max<int64_t>(4, int64_t(scale));
  const int64_t gw = f.w / cell + 1, gh = f.h / cell + 1;
  array<uint8_t> near_pictures;
  struct turned_box {
    double u0, u1, v0, v1;
  };
  array<turned_box> drawings;
  {
    // pictures: pieces higher than HMAX across the lines; whatever has its
    // centre in their boxes (grown by a letter) goes with them
    array<int32_t> pics;
    for (int64_t k = 0; k < np; ++k) {
      piece &p = ps[k];
      if (p.kind == faint && !p.dim) continue;
      const double vh = vheight(p), uw = p.u1 - p.u0;
      if (vh > f.hmax || (uw > 3.0 * f.hmax && vh > 0.5 * f.hmax)) {
        p.kind = picture;
        if (!pics.push(int32_t(k))) return false;
      } else if (p.dim && vh > 1.5 * scale) {
        continue;  // not a letter, stays faint
      } else if (vh >= f.hmin && p.n >= 3) {
        p.kind = letter;
      } else {
        p.kind = mark;
      }
    }
    if (pics.size()) {
      // cells of a coarse grid that the pictures' ink passes through,
      // closed (dilated, then eroded) to fill their holes
      array<uint8_t> grid, grown;
      if (!grid.resize(gw * gh) || !grown.resize(gw * gh)) return false;
      std::fill(grid.begin(), grid.end(), 0);
      for (int32_t k : pics) {
        const piece &p = ps[k];
        // frames, rules and grids are pictures but hold text: only solid
        // pieces (photographs, filled shapes) mark out where pictures are
        const double bw = p.x1 - p.x0 + 1, bh = p.y1 - p.y0 + 1;
        if (double(p.n) < 0.15 * bw * bh) continue;
        for (int32_t i = p.first_run; i < p.first_run + p.runs; ++i) {
          const run &r = f.runs[i];
          std::fill(&grid[(r.y / cell) * gw + r.x0 / cell],
                    &grid[(r.y / cell) * gw + r.x1 / cell] + 1, 1);
        }
      }
      auto spread = [&](const array<uint8_t> &from, array<uint8_t> &to, uint8_t value) {
        spread_cells(from, &to, gw, gh, value);
      };
      // closed over two cells
      spread(grid, grown, 1);
      spread(grown, grid, 1);
      spread(grid, grown, 0);
      spread(grown, grid, 0);
      for (int64_t k = 0; k < np; ++k) {
        piece &p = ps[k];
        if (p.kind == picture || p.kind == faint) continue;
        const int64_t gx = int64_t(p.sx / double(p.n)) / cell,
                      gy = int64_t(p.sy / double(p.n)) / cell;
        if (grid[gy * gw + gx]) p.kind = picture;
      }
      // two cells around them
      if (!near_pictures.resize(gw * gh)) return false;
      spread(grid, grown, 1);
      spread(grown, near_pictures, 1);
      // the letters inside each picture's extent along and across the
      // lines, to tell drawings from frames and tables that hold text
      // (the extent follows the page's slope: on a turned page the box
      // on the page of a frame would take in the text beside it)
      struct centre {
        double u, v;
      };
      array<centre> centres;  // by u
      for (int64_t k = 0; k < np; ++k)
        if (ps[k].kind == letter && !centres.push({0.5 * (ps[k].u0 + ps[k].u1), vcentre(ps[k])}))
          return false;
      std::sort(centres.begin(), centres.end(), [](const centre &a, const centre &b) {
        return a.u < b.u || (a.u == b.u && a.v < b.v);
      });
      for (int32_t k : pics) {
        const piece &p = ps[k];
        const centre *at = std::lower_bound(
            centres.begin(), centres.end(), p.u0,
            [](const centre &c, double u) { return c.u < u; });
        int64_t inside = 0;
        for (; at != centres.end() && at->u <= p.u1 && inside < 20; ++at)
          inside += at->v >= p.v0 && at->v <= p.v1;
        if (inside < 20 &&
            !drawings.push(turned_box{p.u0 - scale, p.u1 + scale, p.v0 - scale, p.v1 + scale}))
          return false;
      }
    }
    for (int64_t k = 0; k < np; ++k)
      if (ps[k].kind == letter && !letters.push(int32_t(k))) return false;
  }
  // pieces two small lines high among the text (not in a picture) cut
  // between the lines
  {
    auto pictured = [&](const piece &p) {
      const int64_t gx = int64_t(p.sx / double(p.n)) / cell;
      const int64_t gy = int64_t(p.sy / double(p.n)) / cell;
      const double uc = 0.5 * (p.u0 + p.u1), vc = vcentre(p);
      bool near = (near_pictures.size() && near_pictures[gy * gw + gx]) || in_photo(p);
      for (const turned_box &d : drawings)
        near = near || (uc >= d.u0 && uc <= d.u1 && vc >= d.v0 && vc <= d.v1);
      return near;
    };
    if (!cut_touching_lines(f, angle, pictured, &letters)) return false;
    np = ps.size();
  }
  std::sort(letters.begin(), letters.end(), [&](int32_t a, int32_t b) {
    return ps[a].u0 < ps[b].u0 || (ps[a].u0 == ps[b].u0 && a < b);
  });
  // Chained across gaps of up to 1.6 letter heights, the spaces between
  // words of every font; again across no more than 1.25 word spaces (1.2
  // heights at least) when they are narrower, so that no chain crosses
  // a narrow gutter between columns of a small font.
  double reach = 1.6, space = 0;
  if (!chain_letters(&ps, letters, reach, &f.lines) || !word_space(ps, letters, f.lines, &space))
    return false;
  if (1.25 * space < reach) {
    reach = std::max(1.2, 1.25 * space);
    if (!chain_letters(&ps, letters, reach, &f.lines)) return false;
  }
  array<line> &ls = f.lines;
  const int64_t nl = ls.size();
  for (line &l : ls) l.alive = 1;

  // Lines of one or two small letters sitting on a line of larger ones (a
  // comma, the dot of an i, a tail cut off a letter) are marks of that line:
  // on it, or beside its ends within their own size (a word of small
  // letters run together beyond a wide space is none, however high the
  // line beside it).
  {
    line_index index;
    if (!index.build(ls)) return false;
    for (int64_t k = 0; k < nl; ++k) {
      line &l = ls[k];
      if (l.letters > 2) continue;
      const double uc = 0.5 * (l.u0 + l.u1), vc = 0.5 * (l.v0 + l.v1);
      int64_t first, last;
      index.near(vc, &first, &last);
      for (int64_t i = first; i < last; ++i) {
        const line &host = ls[index.ids[i]];
        if (index.ids[i] == k || host.letters < 2 || !host.alive) continue;
        if (l.height >= 0.75 * host.height) continue;
        const double reach = 0.8 * std::min(host.height, 2.0 * l.height);
        if (uc < host.u0 - reach || uc > host.u1 + reach) continue;
        if (vc < host.v0 - 0.8 * host.height || vc > host.v1 + 0.6 * host.height) continue;
        l.alive = 0;
        break;
      }
    }
    letters_to_marks(&ps, ls, &letters);
  }

  // Pieces of lines of one to three letters under half the height of the
  // page's letters (specks of noise, mostly) are marks: joined across the
  // page they would make a line, and they must not make gutters.
  {
    array<double> hs;
    for (int64_t k = 0; k < nl; ++k)
      if (ls[k].alive && ls[k].letters >= 4 && !hs.push(ls[k].height)) return false;
    const double typical = hs.size() ? median_of(hs.data(), hs.size()) : 0.0;
    for (int64_t k = 0; k < nl; ++k)
      if (ls[k].alive && ls[k].letters <= 3 && ls[k].height < 0.5 * typical) ls[k].alive = 0;
    letters_to_marks(&ps, ls, &letters);
  }

  // Letters on a photograph are part of it: joined across a gap (as the
  // cells of a table) they would hang it on the text beside it.  Those
  // inside a photograph's extent leave their piece of line, and so do all
  // on it of a piece of line mostly on it; the letters left (a word beside
  // it that a chain ran into) are a piece of line again.
  if (photo.boxes.size()) {
    array<int32_t> on;
    if (!on.resize(nl)) return false;
    std::fill(on.begin(), on.end(), 0);
    for (int32_t k : letters) on[ps[k].line] += in_photo(ps[k]);
    array<uint8_t> cut;
    if (!cut.resize(nl)) return false;
    std::fill(cut.begin(), cut.end(), 0);
    int64_t keep = 0;
    for (int32_t k : letters) {
      piece &p = ps[k];
      const bool mostly = 2 * on[p.line] >= ls[p.line].letters;
      if (!(in_photo_box(p) || (mostly && in_photo(p)))) {
        letters[keep++] = k;
        continue;
      }
      cut[p.line] = mostly ? 2 : 1;
      p.kind = picture;
      p.line = -1;
    }
    letters.resize(keep);
    // the lines cut: extents, number and heights of the letters left
    for (int64_t k = 0; k < nl; ++k)
      if (cut[k]) {
        line &l = ls[k];
        l.u0 = l.v0 = 1e300;
        l.u1 = l.v1 = -1e300;
        l.letters = 0;
        l.nh = 0;
        l.alive = 0;
      }
    for (int32_t k : letters) {
      const piece &p = ps[k];
      line &l = ls[p.line];
      if (!cut[p.line]) continue;
      l.u0 = std::min(l.u0, p.u0);
      l.u1 = std::max(l.u1, p.u1);
      l.v0 = std::min(l.v0, p.v0);
      l.v1 = std::max(l.v1, p.v1);
      ++l.letters;
      add_height(l, vheight(p));
      l.alive = 1;
    }
    // what is left of a piece of line mostly on a photograph is text of
    // the page's size, or more of the photograph
    array<double> hs;
    for (int64_t k = 0; k < nl; ++k)
      if (ls[k].alive && ls[k].letters >= 4 && !cut[k] && !hs.push(ls[k].height)) return false;
    const double typical = hs.size() ? median_of(hs.data(), hs.size()) : 0.0;
    for (int64_t k = 0; k < nl; ++k)
      if (cut[k] == 2 && ls[k].alive && typical > 0 && ls[k].height > 1.6 * typical) ls[k].alive = 0;
    keep = 0;
    for (int32_t k : letters) {
      piece &p = ps[k];
      if (ls[p.line].alive) {
        letters[keep++] = k;
      } else {
        p.kind = picture;
        p.line = -1;
      }
    }
    letters.resize(keep);
  }

  // the levels at the ends of each piece of line
  array<line_ends> ends;
  if (!ends.resize(nl)) return false;
  {
    array<double> sum_l, sum_r;
    array<int32_t> cnt_l, cnt_r;
    if (!sum_l.resize(nl) || !sum_r.resize(nl) || !cnt_l.resize(nl) || !cnt_r.resize(nl))
      return false;
    std::fill(cnt_l.begin(), cnt_l.end(), 0);
    std::fill(cnt_r.begin(), cnt_r.end(), 0);
    std::fill(sum_l.begin(), sum_l.end(), 0.0);
    std::fill(sum_r.begin(), sum_r.end(), 0.0);
    for (int64_t k = 0; k < letters.size(); ++k) {  // letters in order along u
      const piece &p = ps[letters[k]];
      if (cnt_l[p.line] < 3) {
        sum_l[p.line] += vcentre(p);
        ++cnt_l[p.line];
      }
    }
    for (int64_t k = letters.size() - 1; k >= 0; --k) {
      const piece &p = ps[letters[k]];
      if (cnt_r[p.line] < 3) {
        sum_r[p.line] += vcentre(p);
        ++cnt_r[p.line];
      }
    }
    for (int64_t k = 0; k < nl; ++k) {
      ends[k].left = cnt_l[k] ? sum_l[k] / cnt_l[k] : 0.0;
      ends[k].right = cnt_r[k] ? sum_r[k] / cnt_r[k] : 0.0;
    }
  }
  if (!word_space(ps, letters, ls, &space)) return false;
  if (!join_pieces(&ls, ends, space, photo.boxes)) return false;

  // lines as joined: sizes and extents of the roots
  for (int64_t k = 0; k < nl; ++k) {
    if (!ls[k].alive) continue;
    const int32_t r = line_root(ls, int32_t(k));
    if (r == k) continue;
    line &root = ls[r];
    const line &l = ls[k];
    root.u0 = std::min(root.u0, l.u0);
    root.u1 = std::max(root.u1, l.u1);
    root.v0 = std::min(root.v0, l.v0);
    root.v1 = std::max(root.v1, l.v1);
    root.letters += l.letters;
    ls[k].alive = 0;
  }
  for (int64_t k = 0; k < np; ++k)
    if (ps[k].line >= 0) ps[k].line = line_root(ls, ps[k].line);
  // heights of the joined lines: the median of their letters
  {
    array<int32_t> start, fill, members;
    if (!start.resize(nl + 1) || !fill.resize(nl) || !members.resize(letters.size())) return false;
    std::fill(start.begin(), start.end(), 0);
    for (int32_t k : letters) ++start[ps[k].line + 1];
    for (int64_t k = 0; k < nl; ++k) start[k + 1] += start[k];
    for (int64_t k = 0; k < nl; ++k) fill[k] = start[k];
    for (int32_t k : letters) members[fill[ps[k].line]++] = k;
    array<double> hs;
    for (int64_t k = 0; k < nl; ++k) {
      if (!ls[k].alive) continue;
      const int64_t n = start[k + 1] - start[k];
      if (!hs.resize(n)) return false;
      for (int64_t i = 0; i < n; ++i) hs[i] = vheight(ps[members[start[k] + i]]);
      ls[k].height = median_of(hs.data(), n);
      int64_t inliers = 0;
      ls[k].slope =
          baseline_fit(ps, &members[start[k]], n, ls[k].height, angle, &ls[k].fit_sxx, &inliers);
      ls[k].inliers = int32_t(inliers);
    }
  }

  // Lines that are not text: far smaller or thinner than the page's
  // letters (specks of noise), or whose letters stand on no common
  // baseline (the texture of a photograph).
  {
    array<double> hs;
    for (int64_t k = 0; k < nl; ++k)
      if (ls[k].alive && ls[k].letters >= 4)
        for (int32_t i = 0; i < std::min<int32_t>(ls[k].letters, 64); ++i)
          if (!hs.push(ls[k].height)) return false;
    const double typical = hs.size() ? median_of(hs.data(), hs.size()) : 0.0;
    array<int64_t> strong, solid;
    array<double> widest, longest;
    if (!strong.resize(nl) || !solid.resize(nl) || !widest.resize(nl) || !longest.resize(nl))
      return false;
    std::fill(strong.begin(), strong.end(), 0);
    std::fill(solid.begin(), solid.end(), 0);
    std::fill(widest.begin(), widest.end(), 0.0);
    std::fill(longest.begin(), longest.end(), 0.0);
    array<int32_t> photo_letters;
    if (!photo_letters.resize(nl)) return false;
    std::fill(photo_letters.begin(), photo_letters.end(), 0);
    for (int32_t k : letters) photo_letters[ps[k].line] += in_photo(ps[k]);
    for (int64_t k = 0; k < np; ++k)
      if (ps[k].line >= 0) {
        strong[ps[k].line] += ps[k].strong;
        solid[ps[k].line] += !ps[k].dim;
        // bars: solid pieces, or thin strokes (a rule, a shadow); half
        // filled long ones may be small blurred letters run together
        const double uw = ps[k].u1 - ps[k].u0, vh = vheight(ps[k]);
        const double fill = double(ps[k].n) / (uw * vh);
        double &longer = fill >= 0.4 && fill < 0.75 ? longest[ps[k].line] : widest[ps[k].line];
        longer = std::max(longer, uw / vh);
      }
    // a line of one to three pieces of which one is a half filled bar is
    // letters run together when another line of its height runs beside it
    // (a paragraph), else the edge of a shape
    line_index beside;
    if (!beside.build(ls)) return false;
    auto paragraph = [&](int64_t k) {
      const line &l = ls[k];
      const double vc = 0.5 * (l.v0 + l.v1);
      const double *c = beside.centres.data(), *end = c + beside.centres.size();
      const int64_t first = std::lower_bound(c, end, vc - 3.0 * l.height) - c;
      const int64_t last = std::upper_bound(c, end, vc + 3.0 * l.height) - c;
      for (int64_t i = first; i < last; ++i) {
        const line &m = ls[beside.ids[i]];
        if (beside.ids[i] == k || std::max(m.height, l.height) > 1.6 * std::min(m.height, l.height))
          continue;
        const double across = std::fabs(0.5 * (m.v0 + m.v1 - l.v0 - l.v1));
        const double overlap = std::min(m.u1, l.u1) - std::max(m.u0, l.u0);
        if (across > 0.5 * l.height && across < 3.0 * l.height &&
            overlap > 0.5 * std::min(m.u1 - m.u0, l.u1 - l.u0))
          return true;
      }
      return false;
    };
    for (int64_t k = 0; k < nl; ++k) {
      line &l = ls[k];
      if (!l.alive) continue;
      // a line of one to three letters is of the page's size, solid (12
      // pixels beyond the full contrast at least, which the specks that
      // noise leaves are not; a page number "1" is; not dim pieces alone),
      // and not a bar ten times longer than high (a rule, a shadow)
      const bool speck = l.letters <= 3
                             ? l.height < 0.6 * typical || strong[k] < 12 || solid[k] == 0 ||
                                   double(strong[k]) < 0.1 * typical * typical || widest[k] > 10.0 ||
                                   (longest[k] > 10.0 && !paragraph(k))
                             : l.height < 0.4 * typical;
      const bool texture = l.letters >= 4 && l.inliers < 0.25 * l.letters;
      // dim letters make up a short line only at the height of the page's
      // letters (not the larger grain of a photograph)
      const bool grain = l.letters <= 8 && 2 * solid[k] <= l.letters && typical > 0 &&
                         l.height > 1.5 * typical;
      // a short line (up to eight letters) near a picture or inside a
      // drawing is part of it
      bool pictured = false;
      if (l.letters <= 8) {
        const double uc = 0.5 * (l.u0 + l.u1), vc = 0.5 * (l.v0 + l.v1);
        const double x = uc * std::cos(angle) - vc * std::sin(angle);
        const double y = uc * std::sin(angle) + vc * std::cos(angle);
        const int64_t gx = int64_t(x) / cell, gy = int64_t(y) / cell;
        // (a line of words run together by blur, as long as ten letters
        // are high, is text beside the picture)
        const bool long_line = l.letters >= 3 && l.u1 - l.u0 >= 10.0 * l.height;
        pictured = !long_line && near_pictures.size() && gx >= 0 && gy >= 0 && gx < gw &&
                   gy < gh && near_pictures[gy * gw + gx];
        for (const turned_box &d : drawings)
          pictured = pictured || (uc >= d.u0 && uc <= d.u1 && vc >= d.v0 && vc <= d.v1);
      }
      // letters over four and a half times the page's are a picture too
      const bool huge = l.height > 4.5 * typical && typical > 0;
      // most of its letters on a photograph
      const bool on_photo = 2 * photo_letters[k] >= l.letters;
      if (speck || pictured || huge || texture || grain) l.alive = 0;
      // (its letters off the photograph, chained to it at its edge, may
      // still be marks of the text beside it)
      if (on_photo && l.alive) l.alive = -1;
    }
    for (int64_t k = 0; k < np; ++k)
      if (ps[k].line >= 0 && ls[ps[k].line].alive <= 0) {
        ps[k].kind = ls[ps[k].line].alive < 0 && !in_photo(ps[k]) ? mark : picture;
        ps[k].line = -1;
      } else if (ps[k].line >= 0 && deep_in_photo(ps[k])) {
        ps[k].kind = picture;  // a line of text chained to it at its edge
        ps[k].line = -1;
      }
    for (line &l : ls) l.alive = l.alive > 0;
  }

  // Marks join the line they sit on: the nearest whose band, grown by 0.7
  // of its height above and 0.5 below, holds their centre.  Faint pieces
  // (letters of a smoothed or unevenly lit page whose pixels mostly stay
  // short of the full contrast) of at least 0.4 of its letters' height
  // join a line of two letters or more whose band holds their centre, next
  // to its letters: the line is their evidence, and the specks of noise
  // between the lines lie outside every band.
  line_index index;
  if (!index.build(ls)) return false;
  for (int64_t k = 0; k < np; ++k) {
    piece &p = ps[k];
    const bool is_mark = p.kind == mark;
    if (!is_mark && !(p.kind == faint && p.n >= 3)) continue;
    const double uc = 0.5 * (p.u0 + p.u1), vc = vcentre(p), vh = vheight(p);
    int32_t best = -1;
    double bd = 1e300;
    int64_t first, last;
    index.near(vc, &first, &last);
    for (int64_t i = first; i < last; ++i) {
      const int32_t j = index.ids[i];
      const line &l = ls[j];
      double d;
      if (is_mark) {
        if (uc < l.u0 - 0.8 * l.height || uc > l.u1 + 0.8 * l.height) continue;
        if (vc < l.v0 - 0.7 * l.height || vc > l.v1 + 0.5 * l.height) continue;
        if (p.u1 - p.u0 > 6.0 * std::max(1.0, vh) && p.u1 - p.u0 > 4.0 * l.height) continue;
        d = vc < l.v0 ? l.v0 - vc : vc > l.v1 ? vc - l.v1 : 0.0;
      } else {
        if (l.letters < 2 || vc < l.v0 || vc > l.v1 || vh > 1.2 * (l.v1 - l.v0)) continue;
        if (vh < 0.4 * l.height) continue;  // the grain of noise or of a photograph
        if (std::max(p.u0 - l.u1, l.u0 - p.u1) > 0.8 * l.height) continue;
        d = std::fabs(vc - 0.5 * (l.v0 + l.v1));
      }
      if (d < bd) {
        bd = d;
        best = j;
      }
    }
    p.line = best;  // a faint piece stays faint: a regrouping weighs it afresh
  }

  // the page's slope: the baselines pooled, around their median
  *page_slope = std::tan(angle);
  {
    array<double> sl;
    for (int64_t k = 0; k < nl; ++k)
      if (ls[k].alive && ls[k].fit_sxx > 0 && !sl.push(ls[k].slope)) return false;
    if (sl.size()) {
      const double med = median_of(sl.data(), sl.size());
      double sxy = 0, sxx = 0;
      for (int64_t k = 0; k < nl; ++k)
        if (ls[k].alive && ls[k].fit_sxx > 0 && std::fabs(ls[k].slope - med) < 0.02) {
          sxy += ls[k].slope * ls[k].fit_sxx;
          sxx += ls[k].fit_sxx;
        }
      if (sxx > 0) *page_slope = sxy / sxx;
    }
  }

  return true;
}

// The values V (N of them, weights W) within TOL of their median pooled:
// *MEAN their weighed mean, *ERROR its standard error told from their
// scatter (infinite from fewer than three).  False when none weighs or on
// exhausted memory (*OOM).
bool pooled(const array<double> &v, const array<double> &w, double tol, double *mean,
            double *error, bool *oom) {
  *oom = false;
  const int64_t n = v.size();
  array<double> sorted;
  if (!sorted.resize(n)) return !(*oom = true);
  if (n == 0) return false;
  std::copy(v.data(), v.data() + n, sorted.begin());
  const double med = median_of(sorted.data(), n);
  double sw = 0, sv = 0;
  int64_t m = 0;
  for (int64_t i = 0; i < n; ++i)
    if (std::fabs(v[i] - med) < tol) {
      sv += v[i] * w[i];
      sw += w[i];
      ++m;
    }
  if (!(sw > 0)) return false;
  *mean = sv / sw;
  double s2 = 0;
  for (int64_t i = 0; i < n; ++i)
    if (std::fabs(v[i] - med) < tol) s2 += w[i] * w[i] * (v[i] - *mean) * (v[i] - *mean);
  *error = m >= 3 ? std::sqrt(s2) / sw : HUGE_VAL;
  return true;
}

// The page's slope dy/dx from the ink of its lines, *ERROR its standard
// error: for every line of three letters or more, the slope across the
// direction ANGLE of the least-squares line through all the pixels of its
// pieces; those near their median pooled, weighed by the spread of their
// ink along the line.  Every pixel counts, so letters run together into
// words, whose lowest pixels make a poor baseline, give a slope as sharp
// as separate ones.  EACH receives every line's own slope (NaN for those
// not fitted).  False when no line has ink to fit or on exhausted memory
// (*OOM).
bool ink_slope(const finder &f, double angle, array<double> *each, double *slope, double *error,
               bool *oom) {
  *oom = false;
  const array<piece> &ps = f.pieces;
  const array<line> &ls = f.lines;
  const int64_t nl = ls.size();
  // the sums of 1, x, y, xx, xy, yy of each line's pixels, from the
  // page's centre
  array<double> sums;
  if (!sums.resize(6 * nl)) return !(*oom = true);
  std::fill(sums.begin(), sums.end(), 0.0);
  const double xc = 0.5 * double(f.w), yc = 0.5 * double(f.h);
  for (int64_t k = 0; k < ps.size(); ++k) {
    const piece &p = ps[k];
    if (p.line < 0 || p.kind == picture || !ls[p.line].alive) continue;
    double *s = &sums[6 * p.line];
    for (int32_t i = p.first_run; i < p.first_run + p.runs; ++i) {
      const run &r = f.runs[i];
      const double m = r.x1 - r.x0 + 1, x = 0.5 * (r.x0 + r.x1) - xc, y = r.y - yc;
      s[0] += m;
      s[1] += m * x;
      s[2] += m * y;
      s[3] += m * x * x + m * (m * m - 1) / 12.0;
      s[4] += m * x * y;
      s[5] += m * y * y;
    }
  }
  const double c = std::cos(angle), sn = std::sin(angle);
  array<double> turn, weight;
  if (!each->resize(nl)) return !(*oom = true);
  std::fill(each->begin(), each->end(), NAN);
  for (int64_t k = 0; k < nl; ++k) {
    const double *s = &sums[6 * k];
    if (!ls[k].alive || ls[k].letters < 3 || s[0] <= 0) continue;
    const double xm = s[1] / s[0], ym = s[2] / s[0];
    const double sxx = s[3] - s[0] * xm * xm, sxy = s[4] - s[0] * xm * ym,
                 syy = s[5] - s[0] * ym * ym;
    // the moments along (u) and across (v) the direction
    const double suu = c * c * sxx + 2 * c * sn * sxy + sn * sn * syy;
    const double suv = (c * c - sn * sn) * sxy + c * sn * (syy - sxx);
    if (!(suu > 0)) continue;
    if (!turn.push(suv / suu) || !weight.push(suu)) return !(*oom = true);
    (*each)[k] = std::tan(angle + std::atan(suv / suu));
  }
  double t = 0;
  if (!pooled(turn, weight, 0.01, &t, error, oom)) return false;
  *slope = std::tan(angle + std::atan(t));
  return true;
}

// The page's slope after grouping along ANGLE: that of the baselines
// (SLOPE, from group_lines), or that of the ink of the lines where it
// scatters less from line to line, or where the two differ by more than
// three times their errors (the baselines are then biased: the lowest
// pixels of letters run together into words fall anywhere along their
// bottom edge).  With the ink's slope the lines take the slopes of their
// ink too.  False on exhausted memory.
bool choose_slope(finder &f, double angle, double *slope) {
  array<line> &ls = f.lines;
  array<double> sl, wt, each;
  for (int64_t k = 0; k < ls.size(); ++k)
    if (ls[k].alive && ls[k].fit_sxx > 0 && (!sl.push(ls[k].slope) || !wt.push(ls[k].fit_sxx)))
      return false;
  bool oom = false;
  double base = *slope, base_error = HUGE_VAL, ink = 0, ink_error = HUGE_VAL;
  // the baselines' errors in slope made errors in angle, like the ink's
  if (pooled(sl, wt, 0.02, &base, &base_error, &oom))
    base_error *= std::cos(angle) * std::cos(angle);
  if (oom) return false;
  if (!ink_slope(f, angle, &each, &ink, &ink_error, &oom)) return !oom;
  if (!(ink_error < base_error) &&
      !(std::fabs(std::atan(*slope) - std::atan(ink)) > 3.0 * std::hypot(base_error, ink_error)))
    return true;
  *slope = ink;
  for (int64_t k = 0; k < ls.size(); ++k)
    if (!std::isnan(each[k])) ls[k].slope = each[k];
  return true;
}

img_text_lines_t *find_lines(finder &f, const uint8_t *mask, bool *oom) {
  *oom = true;
  if (!find_pieces(mask, f.w, f.h, f.noisy, &f.runs, &f.pieces)) return nullptr;
  array<piece> &ps = f.pieces;
  const int64_t np = ps.size();

  // the median size of the letters
  array<double> sizes;
  for (int64_t k = 0; k < np; ++k)
    if (ps[k].kind != faint && letter_sized(ps[k], f.hmin, f.hmax) &&
        !sizes.push(double(std::max(ps[k].x1 - ps[k].x0, ps[k].y1 - ps[k].y0) + 1)))
      return nullptr;
  const double scale = sizes.size() ? median_of(sizes.data(), sizes.size()) : 10.0;
  double angle = 0;
  if (!page_direction(ps, f.runs, f.hmin, f.hmax, &angle)) return nullptr;
  // the lines grouped along that direction; again along the direction
  // their baselines or their ink give when it differs by more than 0.05
  // degree
  double page_slope = 0;
  if (!group_lines(f, angle, scale, &page_slope) || !choose_slope(f, angle, &page_slope))
    return nullptr;
  if (std::fabs(std::atan(page_slope) - angle) > 0.05 * pi / 180.0) {
    angle = std::atan(page_slope);
    if (!group_lines(f, angle, scale, &page_slope) || !choose_slope(f, angle, &page_slope))
      return nullptr;
  }
  array<line> &ls = f.lines;
  const int64_t nl = ls.size();

  // reading order
  array<box> boxes, tmp;
  for (int64_t k = 0; k < nl; ++k)
    if (ls[k].alive && !boxes.push(box{ls[k].u0, ls[k].u1, ls[k].v0, ls[k].v1, int32_t(k)}))
      return nullptr;
  array<int32_t> order;
  if (boxes.size() && !read_block(boxes.data(), boxes.size(), &order, &tmp, 0)) return nullptr;
  if (!f.final_of.resize(nl)) return nullptr;
  std::fill(f.final_of.begin(), f.final_of.end(), -1);
  for (int64_t i = 0; i < order.size(); ++i) f.final_of[order[i]] = int32_t(i);

  // the result
  auto *result = static_cast<img_text_lines_t *>(mem_calloc(1, sizeof(img_text_lines_t)));
  if (result == nullptr) return nullptr;
  const int64_t nout = order.size();
  array<img_text_line> out(false);
  array<int64_t> cbox(false);
  array<int32_t> members;
  bool ok = out.resize(nout);
  for (int64_t k = 0; k < ps.size() && ok; ++k)  // grouping may have cut pieces
    if (ps[k].line >= 0 && ps[k].kind != picture) ok = members.push(int32_t(k));
  if (ok) {
    // characters by line in reading order, then along the line
    std::sort(members.begin(), members.end(), [&](int32_t a, int32_t b) {
      const int32_t la = f.final_of[ps[a].line], lb = f.final_of[ps[b].line];
      if (la != lb) return la < lb;
      const double ua = ps[a].u0 + ps[a].u1, ub = ps[b].u0 + ps[b].u1;
      return ua < ub || (ua == ub && a < b);
    });
    ok = cbox.resize(4 * members.size());
  }
  if (!ok) {
    mem_free(result);
    return nullptr;
  }
  for (int64_t i = 0; i < nout; ++i) {
    img_text_line &o = out[i];
    const line &l = ls[order[i]];
    o.first = 0;
    o.count = 0;
    o.xmin = o.ymin = INT64_MAX;
    o.xmax = o.ymax = -1;
    o.height = l.height;
    o.slope = l.fit_sxx > 0 ? l.slope : page_slope;
  }
  for (int64_t i = 0; i < members.size(); ++i) {
    const piece &p = ps[members[i]];
    img_text_line &o = out[f.final_of[p.line]];
    if (o.count == 0) o.first = i;
    ++o.count;
    o.xmin = std::min<int64_t>(o.xmin, p.x0);
    o.xmax = std::max<int64_t>(o.xmax, p.x1);
    o.ymin = std::min<int64_t>(o.ymin, p.y0);
    o.ymax = std::max<int64_t>(o.ymax, p.y1);
    cbox[4 * i] = p.x0;
    cbox[4 * i + 1] = p.x1;
    cbox[4 * i + 2] = p.y0;
    cbox[4 * i + 3] = p.y1;
  }
  if (!f.members.resize(members.size())) {
    mem_free(result);
    return nullptr;
  }
  std::copy(members.begin(), members.end(), f.members.begin());
  result->count = nout;
  result->lines = out.release();
  result->characters = members.size();
  result->boxes = cbox.release();
  result->slope = nout ? page_slope : 0.0;
  *oom = false;
  return result;
}

img_text_lines_t *empty_result(int64_t *owners, int64_t w, int64_t h) {
  auto *result = static_cast<img_text_lines_t *>(mem_calloc(1, sizeof(img_text_lines_t)));
  if (result != nullptr && owners != nullptr)
    std::memset(owners, 0, size_t(w) * size_t(h) * sizeof(int64_t));
  return result;
}

}  // namespace

extern "C" img_text_lines_t *img_text_lines_new(int type, const void *data, int64_t offset,
                                                int64_t width, int64_t height, int64_t stride,
                                                int dark, int64_t radius, double contrast,
                                                double hmin, double hmax, int64_t *owners) {
  if (data == nullptr) {
    errno = EFAULT;
    return nullptr;
  }
  if (width <= 0 || height <= 0 || stride < width || !scalar_pixel_type(type) || radius < 0 ||
      std::isnan(contrast) || !std::isfinite(hmin) || !std::isfinite(hmax) || hmin < 0 ||
      hmax < hmin || width > INT32_MAX || height > INT32_MAX) {
    errno = EINVAL;
    return nullptr;
  }
  fp_trap_guard guard;
  if (radius > width + height) radius = width + height;
  const int saved = errno;
  page_block<uint8_t> mask;
  if (!mask.take(width * height)) {
    errno = ENOMEM;
    return nullptr;
  }
  bool ok = false, empty = false, noisy = false;
  dispatch_scalar(type, [&](auto tag) {
    using T = typename decltype(tag)::type;
    ok = find_ink(static_cast<const T *>(data) + offset, width, height, stride, dark, radius,
                  contrast, mask.data(), &empty, &noisy);
  });
  if (!ok) {
    errno = ENOMEM;
    return nullptr;
  }
  img_text_lines_t *result = nullptr;
  if (empty) {
    result = empty_result(owners, width, height);
  } else {
    finder f;
    f.w = width;
    f.h = height;
    f.hmin = hmin;
    f.hmax = hmax;
    f.noisy = noisy;
    bool oom = false;
    dispatch_scalar(type, [&](auto tag) {
      using T = typename decltype(tag)::type;
      oom = !measure_tone(static_cast<const T *>(data) + offset, width, height, stride,
                          mask.data(), &f.tone);
    });
    if (!oom) result = find_lines(f, mask.data(), &oom);
    if (result != nullptr && owners != nullptr) fill_owners(f, owners);
  }
  if (result == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  errno = saved;
  return result;
}

extern "C" void img_text_lines_destroy(img_text_lines_t *lines) {
  if (lines == nullptr) return;
  mem_free(lines->lines);
  mem_free(lines->boxes);
  mem_free(lines);
}
