// threshold.cpp -- pixels that stand out from the mean of their window, at
// a cost per pixel that does not grow with the radius.
//
// Integers: exact integer sums (64-bit up to 32-bit pixels, 128-bit for the
// 64-bit ones), so running sums are exact: a column sum updated row by row
// (the row entering added, the row leaving subtracted), and a sum of
// column sums slid along each row.
//
// Reals: a running sum that subtracts what leaves the window would carry
// the rounding of every value it ever held: once a pixel of 1e20 has passed
// through, the small values beside it are lost for the rest of the image.
// So no value is ever subtracted.  In each direction the padded line is cut
// into blocks of the window's length 2r + 1; a window then covers the end
// of one block and the start of the next (or exactly one block), and its
// sum is the block's suffix sum plus the next block's prefix sum, each
// added up over the window's own values only.  The sum of a window thus
// depends only on the values inside it (and its position), with an error of
// a few roundings of their magnitudes.
#include "threshold.hpp"

#include "alloc.hpp"
#include "pixel.hpp"
#include "rastix.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

using namespace rastix;

namespace {

// The comparison of pixel V with the mean of its window, false for NaN
// without raising (the guard masks traps).
inline uint8_t stands_out(double v, double mean, double contrast, bool dark) {
  return dark ? std::isless(v, mean - contrast) : std::isgreater(v, mean + contrast);
}

// The mask value of pixel V: with TWO_LEVELS, 2 where it stands out by
// more than CONTRAST, 1 where by more than WEAK only; else 1 or 0.
template <bool TwoLevels>
inline uint8_t level_of(double v, double mean, double contrast, double weak, bool dark) {
  if (stands_out(v, mean, contrast, dark)) return TwoLevels ? 2 : 1;
  return TwoLevels && stands_out(v, mean, weak, dark) ? 1 : 0;
}

// COLUMN is a block of WIDTH sums of type S, which holds every sum of up to
// (2 RADIUS + 2)^2 pixels of the rectangle exactly.
template <bool TwoLevels, class T, class S>
void threshold_integers(const T *src, int64_t width, int64_t height, int64_t stride,
                        int64_t radius, double contrast, double weak, bool dark, uint8_t *mask,
                        int64_t mask_stride, S *column) {
  for (int64_t x = 0; x < width; ++x) column[x] = 0;
  auto add_row = [&](int64_t y) {
    const T *row = src + y * stride;
    for (int64_t x = 0; x < width; ++x) column[x] += S(row[x]);
  };
  auto subtract_row = [&](int64_t y) {
    const T *row = src + y * stride;
    for (int64_t x = 0; x < width; ++x) column[x] -= S(row[x]);
  };
  // One pass for the row entering and the row leaving.
  auto replace_row = [&](int64_t y_in, int64_t y_out) {
    const T *in = src + y_in * stride, *out = src + y_out * stride;
    for (int64_t x = 0; x < width; ++x) column[x] += S(in[x]) - S(out[x]);
  };
  // Two levels in integers: d = S - v N (dark) or v N - S is exact, and
  // exact as a double too while every |d| is below 2^53 (the pixels' range
  // times the largest window); then d > CONTRAST * N, the product rounded
  // once, is d >= the integer above the product, found once per window
  // size instead of once a pixel.
  constexpr bool integer_levels = TwoLevels && sizeof(T) <= 4;
  // NARROW_LEVELS: every d fits in 32 bits too, and the pixels of a row
  // are compared in a pass of their own, which vectorizes.
  [[maybe_unused]] bool exact_levels = false, narrow_levels = false;
  if constexpr (integer_levels) {
    const double range = std::ldexp(1.0, 8 * int(sizeof(T)));
    const double most = double(std::min(2 * radius + 1, width)) *
                        double(std::min(2 * radius + 1, height)) * range;
    exact_levels = most < 0x1p53;
    narrow_levels = most < 0x1p31 - 1;
  }
  for (int64_t y = 0; y < height && y <= radius; ++y) add_row(y);
  for (int64_t y = 0; y < height; ++y) {
    if (y > 0) {
      const bool enters = y + radius < height, leaves = y - radius - 1 >= 0;
      if (enters && leaves)
        replace_row(y + radius, y - radius - 1);
      else if (enters)
        add_row(y + radius);
      else if (leaves)
        subtract_row(y - radius - 1);
    }
    const int64_t y0 = y - radius < 0 ? 0 : y - radius;
    const int64_t y1 = y + radius >= height ? height - 1 : y + radius;
    const double rows = double(y1 - y0 + 1);
    const T *row = src + y * stride;
    uint8_t *out = mask + y * mask_stride;
    if constexpr (integer_levels) {
      // Without a division: v N against the window's sum, exact in 64-bit
      // integers; the sum slides along the row, the window whole between
      // the two edges.
      const int64_t nrows = y1 - y0 + 1;
      // the least integer d with double(d) > C, for |d| < 2^53
      auto above = [](double c) -> int64_t {
        if (!(c < 0x1p53)) return std::numeric_limits<int64_t>::max();
        if (c < -0x1p53) return std::numeric_limits<int64_t>::min();
        return int64_t(std::floor(c)) + 1;
      };
      auto level = [&](int64_t x, S window, int64_t n) {
        const int64_t vn = int64_t(row[x]) * n;
        const double d = double(dark ? window - vn : vn - window), dn = double(n);
        out[x] = d > contrast * dn ? 2 : d > weak * dn ? 1 : 0;
      };
      S window = 0;
      for (int64_t x = 0; x < width && x <= radius; ++x) window += column[x];
      const int64_t left_end = std::min(width, radius + 1);  // x0 = 0 before it
      int64_t x = 0;
      for (; x < left_end; ++x) {
        if (x > 0 && x + radius < width) window += column[x + radius];
        level(x, window, (std::min(x + radius, width - 1) + 1) * nrows);
      }
      const int64_t n_whole = (2 * radius + 1) * nrows;
      if (narrow_levels) {
        // the window sums of the row's middle, in the work's second half
        auto *sums = reinterpret_cast<int32_t *>(column + width);
        const int64_t begin = x;
        for (; x + radius < width; ++x) {
          window += column[x + radius] - column[x - radius - 1];
          sums[x] = int32_t(window);
        }
        auto narrow = [](int64_t t) {
          return int32_t(std::clamp<int64_t>(t, std::numeric_limits<int32_t>::min(),
                                             std::numeric_limits<int32_t>::max()));
        };
        const int32_t strong = narrow(above(contrast * double(n_whole)));
        const int32_t faint = narrow(above(weak * double(n_whole)));
        const int32_t n = int32_t(n_whole);
        if (dark) {
          for (int64_t i = begin; i < x; ++i) {
            const int32_t d = sums[i] - int32_t(row[i]) * n;
            out[i] = uint8_t(d >= strong ? 2 : d >= faint ? 1 : 0);
          }
        } else {
          for (int64_t i = begin; i < x; ++i) {
            const int32_t d = int32_t(row[i]) * n - sums[i];
            out[i] = uint8_t(d >= strong ? 2 : d >= faint ? 1 : 0);
          }
        }
      } else if (exact_levels) {
        const int64_t strong = above(contrast * double(n_whole));
        const int64_t faint = above(weak * double(n_whole));
        for (; x + radius < width; ++x) {
          window += column[x + radius] - column[x - radius - 1];
          const int64_t vn = int64_t(row[x]) * n_whole;
          const int64_t d = dark ? int64_t(window) - vn : vn - int64_t(window);
          out[x] = uint8_t(d >= strong ? 2 : d >= faint ? 1 : 0);
        }
      } else {
        for (; x + radius < width; ++x) {
          window += column[x + radius] - column[x - radius - 1];
          level(x, window, n_whole);
        }
      }
      for (; x < width; ++x) {
        window -= column[x - radius - 1];
        level(x, window, (width - (x - radius)) * nrows);
      }
      continue;
    }
    S sum = 0;
    for (int64_t x = 0; x < width && x <= radius; ++x) sum += column[x];
    for (int64_t x = 0; x < width; ++x) {
      if (x > 0) {
        if (x + radius < width) sum += column[x + radius];
        if (x - radius - 1 >= 0) sum -= column[x - radius - 1];
      }
      const int64_t x0 = x - radius < 0 ? 0 : x - radius;
      const int64_t x1 = x + radius >= width ? width - 1 : x + radius;
      const double mean = double(sum) / (double(x1 - x0 + 1) * rows);
      out[x] = level_of<TwoLevels>(double(row[x]), mean, contrast, weak, dark);
    }
  }
}

// A real pixel is finite when its magnitude is at most the largest finite
// value (false for NaN): one comparison, which vectorizes.
template <class T>
bool finite_pixel(T v) {
  return std::fabs(v) <= std::numeric_limits<T>::max();
}

// A real pixel as a term of the sums: non-finite pixels are counted apart
// and add nothing.
template <class T>
double term(T v) {
  return finite_pixel(v) ? double(v) : 0.0;
}

// The window sums of one row of column sums COLUMN (WIDTH values), for the
// horizontal radius RH: SUM[x] is the sum over columns x - RH .. x + RH
// clipped to the row.  Padded column q is column q - RH; the padded line
// is cut into blocks of 2 RH + 1 from q = 0, and window x starts at q = x.
// The blocks are independent: each step runs over all of them (ACC holds
// one running sum a block), so the additions do not wait for each other.
void window_sums(const double *column, int64_t width, int64_t rh, double *sum, double *acc) {
  const int64_t length = 2 * rh + 1;
  const int64_t blocks = (width + length - 1) / length;  // those holding window starts
  // Blocks 1 .. FULL - 1 lie inside the row, padding and end apart, and
  // need no test of their indices.
  const int64_t full = std::max<int64_t>(1, width / length);
  // The suffix sum of each block at every window start in it...
  for (int64_t b = 0; b < blocks; ++b) acc[b] = 0.0;
  for (int64_t j = length - 1; j >= 0; --j) {
    if (j >= rh && j < width) {
      acc[0] += column[j - rh];
      sum[j] = acc[0];
    } else if (j < width) {
      sum[j] = acc[0];
    } else if (j - rh < width) {
      acc[0] += column[j - rh];
    }
    for (int64_t b = 1, q = j + length; b < full; ++b, q += length) {
      acc[b] += column[q - rh];
      sum[q] = acc[b];
    }
    for (int64_t b = full, q = j + full * length; b < blocks; ++b, q += length) {
      if (q - rh < width) acc[b] += column[q - rh];
      if (q < width) sum[q] = acc[b];
    }
  }
  // ...plus, past each block's start, the prefix of the next block.
  for (int64_t b = 0; b < blocks; ++b) acc[b] = 0.0;
  const int64_t inner = std::max<int64_t>(0, (width - rh) / length);  // x + rh < width
  for (int64_t j = 1; j < length; ++j) {
    int64_t b = 0, x = j;
    for (; b < inner && x + rh < width; ++b, x += length) {
      acc[b] += column[x + rh];
      sum[x] += acc[b];
    }
    for (; b < blocks && x < width; ++b, x += length) {
      if (x + rh < width) acc[b] += column[x + rh];
      sum[x] += acc[b];
    }
  }
}

// BAD is a block of WIDTH counts, BLOCKS one of (min(2 rv + 1, HEIGHT) + 5)
// x WIDTH doubles, rv = min(RADIUS, HEIGHT - 1).  HAS_BAD: the rectangle
// holds a non-finite pixel (without one, no counting is needed).
template <bool TwoLevels, class T, bool HAS_BAD>
void threshold_reals(const T *src, int64_t width, int64_t height, int64_t stride, int64_t radius,
                     double contrast, double weak, bool dark, uint8_t *mask, int64_t mask_stride,
                     int64_t *bad, double *blocks) {
  // Radii beyond the image give the windows of the image's size.
  const int64_t rv = std::min(radius, height - 1), rh = std::min(radius, width - 1);
  const int64_t length = 2 * rv + 1;
  double *suffix = blocks;                                    // kept rows of a block
  double *prefix = suffix + std::min(length, height) * width;  // rows of the next block
  double *column = prefix + width;                            // the window's column sums
  double *sum = column + width;                               // the window sums of a row
  double *acc = sum + width;                                  // window_sums' running sums
  double *columns = acc + width;                              // columns of each window
  for (int64_t x = 0; x < width; ++x)
    columns[x] = double(std::min(x + rh, width - 1) - std::max<int64_t>(x - rh, 0) + 1);
  // The non-finite pixels of each column's window, counted exactly.
  auto count_bad = [&](int64_t y, int64_t sign) {
    const T *row = src + y * stride;
    for (int64_t x = 0; x < width; ++x) bad[x] += finite_pixel(row[x]) ? 0 : sign;
  };
  if constexpr (HAS_BAD) {
    for (int64_t x = 0; x < width; ++x) bad[x] = 0;
    for (int64_t y = 0; y <= rv; ++y) count_bad(y, 1);
  }

  // Padded row p is row p - rv; blocks of LENGTH from p = 0, and the window
  // of output row y starts at p = y.
  for (int64_t y = 0, in_block = 0; y < height; ++y, ++in_block) {
    if (in_block == length) in_block = 0;
    if constexpr (HAS_BAD) {
      if (y > 0) {
        if (y + rv < height) count_bad(y + rv, 1);
        if (y - rv - 1 >= 0) count_bad(y - rv - 1, -1);
      }
    }
    const double *window_columns;
    if (in_block == 0) {
      // The suffix sums of the block that starts here, for each output row
      // in it (the rows of the block past the image's last output row are
      // summed but not kept).
      const int64_t kept = std::min(length, height - y);
      for (int64_t x = 0; x < width; ++x) prefix[x] = 0.0;
      for (int64_t j = length - 1; j >= kept; --j) {
        const int64_t source_row = y + j - rv;
        if (source_row < height) {
          const T *row = src + source_row * stride;
          for (int64_t x = 0; x < width; ++x) prefix[x] += term(row[x]);
        }
      }
      for (int64_t j = kept - 1; j >= 0; --j) {
        const double *below = j + 1 < kept ? suffix + (j + 1) * width : prefix;
        double *here = suffix + j * width;
        const int64_t source_row = y + j - rv;
        if (source_row >= 0 && source_row < height) {
          const T *row = src + source_row * stride;
          for (int64_t x = 0; x < width; ++x) here[x] = below[x] + term(row[x]);
        } else {
          for (int64_t x = 0; x < width; ++x) here[x] = below[x];
        }
      }
      for (int64_t x = 0; x < width; ++x) prefix[x] = 0.0;
      window_columns = suffix;
    } else {
      if (y + rv < height) {
        const T *row = src + (y + rv) * stride;
        for (int64_t x = 0; x < width; ++x) prefix[x] += term(row[x]);
      }
      const double *here = suffix + in_block * width;
      for (int64_t x = 0; x < width; ++x) column[x] = here[x] + prefix[x];
      window_columns = column;
    }
    window_sums(window_columns, width, rh, sum, acc);

    const int64_t y0 = y - rv < 0 ? 0 : y - rv;
    const int64_t y1 = y + rv >= height ? height - 1 : y + rv;
    const double rows = double(y1 - y0 + 1);
    const T *row = src + y * stride;
    uint8_t *out = mask + y * mask_stride;
    // A window with a non-finite pixel, or whose sum overflows, marks
    // nothing.  (Plain comparisons, which vectorize: they are false for
    // NaN, and the caller's guard masks the flag they raise.)
    if constexpr (TwoLevels) {
      for (int64_t x = 0; x < width; ++x) {
        const double mean = sum[x] / (columns[x] * rows);
        out[x] = finite_pixel(sum[x]) ? level_of<true>(double(row[x]), mean, contrast, weak, dark)
                                      : 0;
      }
    } else if (dark) {
      for (int64_t x = 0; x < width; ++x) {
        const double mean = sum[x] / (columns[x] * rows);
        out[x] = finite_pixel(sum[x]) & (double(row[x]) < mean - contrast);
      }
    } else {
      for (int64_t x = 0; x < width; ++x) {
        const double mean = sum[x] / (columns[x] * rows);
        out[x] = finite_pixel(sum[x]) & (double(row[x]) > mean + contrast);
      }
    }
    if constexpr (HAS_BAD) {
      int64_t nbad = 0;
      for (int64_t x = 0; x < width && x <= rh; ++x) nbad += bad[x];
      for (int64_t x = 0; x < width; ++x) {
        if (x > 0) {
          if (x + rh < width) nbad += bad[x + rh];
          if (x - rh - 1 >= 0) nbad -= bad[x - rh - 1];
        }
        if (nbad != 0) out[x] = 0;
      }
    }
  }
}

// Whether the rectangle holds a NaN or an infinity: an exponent field of
// all ones, found in integer arithmetic that vectorizes (adding the
// exponent's lowest bit carries into the sign bit exactly then).
template <class T>
bool has_non_finite(const T *src, int64_t width, int64_t height, int64_t stride) {
  using bits_t = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
  constexpr int mantissa = std::numeric_limits<T>::digits - 1;
  constexpr bits_t exponent = ((bits_t(1) << (sizeof(T) * 8 - 1)) - 1) & ~((bits_t(1) << mantissa) - 1);
  for (int64_t y = 0; y < height; ++y) {
    const T *row = src + y * stride;
    bits_t found = 0;
    for (int64_t x = 0; x < width; ++x) {
      bits_t bits;
      std::memcpy(&bits, row + x, sizeof bits);
      found |= (bits & exponent) + (bits_t(1) << mantissa);
    }
    if (found >> (sizeof(T) * 8 - 1)) return true;
  }
  return false;
}

// Whether 64-bit sums hold every running sum of the 64-bit pixels: at most
// min(2 RADIUS + 2, HEIGHT) x min(2 RADIUS + 2, WIDTH) of them, none larger
// in magnitude than the largest of the rectangle.
template <class T>
bool sums_fit_64_bits(const T *src, int64_t width, int64_t height, int64_t stride,
                      int64_t radius) {
  uint64_t largest = 0;
  for (int64_t y = 0; y < height; ++y) {
    const T *row = src + y * stride;
    for (int64_t x = 0; x < width; ++x) {
      const uint64_t magnitude = row[x] < 0 ? uint64_t(0) - uint64_t(row[x]) : uint64_t(row[x]);
      largest = std::max(largest, magnitude);
    }
  }
  const unsigned __int128 terms = (unsigned __int128)std::min(2 * radius + 2, height) *
                                  (unsigned __int128)std::min(2 * radius + 2, width);
  return terms * largest <= (unsigned __int128)std::numeric_limits<int64_t>::max();
}

// The threshold of one pixel type, TAG's.
template <bool TwoLevels, class Tag>
void threshold_pixels(Tag, const void *data, int64_t offset, int64_t width, int64_t height,
                      int64_t stride, int64_t radius, double contrast, double weak, bool dark,
                      uint8_t *mask, int64_t mask_stride, void *work, void *blocks) {
  using T = typename Tag::type;
  const T *src = static_cast<const T *>(data) + offset;
  if constexpr (std::is_floating_point_v<T>) {
    if (has_non_finite(src, width, height, stride))
      threshold_reals<TwoLevels, T, true>(src, width, height, stride, radius, contrast, weak,
                                          dark, mask, mask_stride, static_cast<int64_t *>(work),
                                          static_cast<double *>(blocks));
    else
      threshold_reals<TwoLevels, T, false>(src, width, height, stride, radius, contrast, weak,
                                           dark, mask, mask_stride, static_cast<int64_t *>(work),
                                           static_cast<double *>(blocks));
  } else if (sizeof(T) <= 4 || sums_fit_64_bits(src, width, height, stride, radius)) {
    threshold_integers<TwoLevels>(src, width, height, stride, radius, contrast, weak, dark, mask,
                                  mask_stride, static_cast<int64_t *>(work));
  } else {
    threshold_integers<TwoLevels>(src, width, height, stride, radius, contrast, weak, dark, mask,
                                  mask_stride, static_cast<__int128 *>(blocks));
  }
}

}  // namespace

int rastix::local_threshold_levels(int type, const void *data, int64_t offset, int64_t width,
                                   int64_t height, int64_t stride, int64_t radius,
                                   double contrast, double weak_contrast, int dark,
                                   uint8_t *mask, int64_t mask_stride, void *work) {
  if (data == nullptr || mask == nullptr || work == nullptr) {
    errno = EFAULT;
    return -1;
  }
  if (width <= 0 || height <= 0 || stride < width || mask_stride < width || radius < 0 ||
      std::isnan(contrast) || !scalar_pixel_type(type)) {
    errno = EINVAL;
    return -1;
  }
  // A window wider than the rectangle is the whole rectangle; clamped so
  // that no index below can overflow.
  if (radius > width + height) radius = width + height;
  // The blocks of the real and 64-bit types, beyond the caller's WORK.
  size_t extra = 0;
  if (type == IMG_FLOAT || type == IMG_DOUBLE) {
    const int64_t rows = std::min(2 * std::min(radius, height - 1) + 1, height) + 5;
    if (__builtin_mul_overflow(size_t(rows), size_t(width) * sizeof(double), &extra)) {
      errno = ENOMEM;
      return -1;
    }
  } else if (type == IMG_INT64 || type == IMG_UINT64) {
    extra = size_t(width) * sizeof(__int128);
  }
  void *blocks = nullptr;
  if (extra > 0 && (blocks = mem_malloc(extra)) == nullptr) return -1;  // errno ENOMEM
  fp_trap_guard guard;
  const bool two_levels = !std::isnan(weak_contrast);
  dispatch_scalar(type, [&](auto tag) {
    if (two_levels)
      threshold_pixels<true>(tag, data, offset, width, height, stride, radius, contrast,
                             weak_contrast, dark != 0, mask, mask_stride, work, blocks);
    else
      threshold_pixels<false>(tag, data, offset, width, height, stride, radius, contrast,
                              weak_contrast, dark != 0, mask, mask_stride, work, blocks);
  });
  mem_free(blocks);
  return 0;
}

extern "C" int img_local_threshold(int type, const void *data, int64_t offset, int64_t width,
                                   int64_t height, int64_t stride, int64_t radius,
                                   double contrast, int dark, uint8_t *mask,
                                   int64_t mask_stride, void *work) {
  return local_threshold_levels(type, data, offset, width, height, stride, radius, contrast,
                                std::nan(""), dark, mask, mask_stride, work);
}
