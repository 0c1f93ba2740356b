// threshold.cpp -- pixels that stand out from the mean of their window:
// running column sums updated row by row, and a sum of column sums slid
// along each row, so the cost per pixel does not grow with the radius.
#include "threshold.hpp"
#include "pixel.hpp"
#include "rastix.h"

#include <cerrno>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <type_traits>

using namespace rastix;

namespace {

// The sum type: exact 64-bit integers for the integers of up to 32 bits,
// doubles (finite values only, non-finite ones counted apart) otherwise.
template <class T>
using sum_t = std::conditional_t<std::is_integral_v<T> && sizeof(T) <= 4, int64_t, double>;

template <class T> constexpr bool counts_bad = std::is_floating_point_v<T>;

template <class T>
bool finite_value(T v) {
  if constexpr (counts_bad<T>) return std::isfinite(v);
  return true;
}

// Writes 1 where a pixel stands out by more than CONTRAST; with a
// WEAK_CONTRAST (not NaN), 2 there and 1 where it stands out by more than
// WEAK_CONTRAST only.
template <bool TwoLevels, class T>
void threshold_rows(const T *src, int64_t width, int64_t height, int64_t stride, int64_t radius,
                    double contrast, double weak_contrast, bool dark, uint8_t *mask,
                    int64_t mask_stride, void *work) {
  using S = sum_t<T>;
  S *column = static_cast<S *>(work);                       // sums down each column
  int64_t *bad = reinterpret_cast<int64_t *>(column + width);  // non-finite pixels in them
  for (int64_t x = 0; x < width; ++x) {
    column[x] = 0;
    bad[x] = 0;
  }
  auto add_row = [&](int64_t y, int sign) {
    const T *row = src + y * stride;
    for (int64_t x = 0; x < width; ++x) {
      const T v = row[x];
      if (finite_value(v)) {
        if (sign > 0)
          column[x] += S(v);
        else
          column[x] -= S(v);
      } else {
        bad[x] += sign;
      }
    }
  };
  for (int64_t y = 0; y < height && y <= radius; ++y) add_row(y, 1);
  for (int64_t y = 0; y < height; ++y) {
    if (y > 0) {
      if (y + radius < height) add_row(y + radius, 1);
      if (y - radius - 1 >= 0) add_row(y - radius - 1, -1);
    }
    const int64_t y0 = y - radius < 0 ? 0 : y - radius;
    const int64_t y1 = y + radius >= height ? height - 1 : y + radius;
    const double rows = double(y1 - y0 + 1);
    const T *row = src + y * stride;
    uint8_t *out = mask + y * mask_stride;
    if constexpr (TwoLevels && std::is_integral_v<S>) {
      // without a division: v N against the window's sum S, exact in
      // 64-bit integers; the sum slides along the row, the window whole
      // between the two edges
      const int64_t nrows = y1 - y0 + 1;
      auto level = [&](int64_t x, S window, int64_t n) {
        const int64_t vn = int64_t(row[x]) * n;
        const double d = double(dark ? window - vn : vn - window), dn = double(n);
        out[x] = d > contrast * dn ? 2 : d > weak_contrast * dn ? 1 : 0;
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
      for (; x + radius < width; ++x) {
        window += column[x + radius] - column[x - radius - 1];
        const int64_t vn = int64_t(row[x]) * n_whole;
        const double d = double(dark ? window - vn : vn - window);
        out[x] = d > contrast * double(n_whole) ? 2 : d > weak_contrast * double(n_whole) ? 1 : 0;
      }
      for (; x < width; ++x) {
        window -= column[x - radius - 1];
        level(x, window, (width - (x - radius)) * nrows);
      }
      continue;
    }
    S sum = 0;
    int64_t nbad = 0;
    for (int64_t x = 0; x < width && x <= radius; ++x) {
      sum += column[x];
      nbad += bad[x];
    }
    for (int64_t x = 0; x < width; ++x) {
      if (x > 0) {
        if (x + radius < width) {
          sum += column[x + radius];
          nbad += bad[x + radius];
        }
        if (x - radius - 1 >= 0) {
          sum -= column[x - radius - 1];
          nbad -= bad[x - radius - 1];
        }
      }
      const int64_t x0 = x - radius < 0 ? 0 : x - radius;
      const int64_t x1 = x + radius >= width ? width - 1 : x + radius;
      const double mean = double(sum) / (double(x1 - x0 + 1) * rows);
      const double v = double(row[x]);
      // Comparisons false for NaN, without raising: the guard masks traps.
      const bool strong = nbad == 0 && (dark ? std::isless(v, mean - contrast)
                                             : std::isgreater(v, mean + contrast));
      if constexpr (!TwoLevels) {
        out[x] = strong;
      } else {
        const bool weak = nbad == 0 && (dark ? std::isless(v, mean - weak_contrast)
                                             : std::isgreater(v, mean + weak_contrast));
        out[x] = strong ? 2 : weak ? 1 : 0;
      }
    }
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
  fp_trap_guard guard;
  dispatch_scalar(type, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T *src = static_cast<const T *>(data) + offset;
    if (std::isnan(weak_contrast))
      threshold_rows<false>(src, width, height, stride, radius, contrast, weak_contrast, dark != 0,
                            mask, mask_stride, work);
    else
      threshold_rows<true>(src, width, height, stride, radius, contrast, weak_contrast, dark != 0,
                           mask, mask_stride, work);
  });
  return 0;
}

extern "C" int img_local_threshold(int type, const void *data, int64_t offset, int64_t width,
                                   int64_t height, int64_t stride, int64_t radius,
                                   double contrast, int dark, uint8_t *mask,
                                   int64_t mask_stride, void *work) {
  return local_threshold_levels(type, data, offset, width, height, stride, radius, contrast,
                                std::nan(""), dark, mask, mask_stride, work);
}
