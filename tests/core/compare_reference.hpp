// compare_reference.hpp -- the plain algorithms of extraction, L2 cost and
// noise estimation, written as directly as they are stated: the oracle of
// the tests and the baseline of the benchmarks.
#ifndef RASTIX_COMPARE_REFERENCE_HPP
#define RASTIX_COMPARE_REFERENCE_HPP

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace compare_reference {

// Bilinear extraction, destination to source coefficients C.  A position
// that is not a number takes the first column or row.
template <class T>
void reference_extract(const T *src, int64_t sw, int64_t sh, int64_t ss, T *dst, int64_t dw,
                       int64_t dh, int64_t ds, const double c[6]) {
  // Yields the two neighbouring samples and the weight f of the second. Off either end both
  // indices name the same edge sample, so f = 1 reads it unblended. NaN needs its own test: it
  // fails both comparisons and would reach the integer cast, which is undefined for it.
  auto axis = [](double x, int64_t n, int64_t &k0, int64_t &k1, double &f) {
    if (x < 0 || std::isnan(x)) {
      k0 = k1 = 0;
      f = 1;
    } else if (x >= double(n - 1)) {
      k0 = k1 = n - 1;
      f = 1;
    } else {
      // Here 0 <= x < n - 1, so truncation equals floor and k1 is at most n - 1.
      k0 = int64_t(x);
      k1 = k0 + 1;
      f = x - double(k0);
    }
  };
  for (int64_t j = 0; j < dh; ++j) {
    for (int64_t i = 0; i < dw; ++i) {
      const double x = c[1] * double(i) + (c[0] + c[2] * double(j));
      const double y = c[4] * double(i) + (c[3] + c[5] * double(j));
      int64_t l, r, t, b;
      double fx, fy;
      axis(x, sw, l, r, fx);
      axis(y, sh, t, b, fy);
      auto s = [&](int64_t col, int64_t row) { return double(src[row * ss + col]); };
      const double v =
          (1 - fx) * ((1 - fy) * s(l, t) + fy * s(l, b)) + fx * ((1 - fy) * s(r, t) + fy * s(r, b));
      T out;
      if constexpr (std::is_floating_point_v<T>) {
        out = T(v);
      } else if constexpr (sizeof(T) == 8) {
        // Halves round upwards: 2.5 gives 3, -2.5 gives -2. The limit is a power of two because
        // the largest 64-bit integers have no exact double, and casting 2^63 (2^64 if unsigned)
        // would overflow.
        const double w = std::floor(v + 0.5);
        if (w >= 0x1p63 * (std::is_signed_v<T> ? 1 : 2))
          out = std::numeric_limits<T>::max();
        else if (w < -0x1p63)
          out = std::numeric_limits<T>::min();
        else
          out = T(w);
      } else {
        // No clamp: a weighted mean of T values stays within T's range.
        out = T(std::floor(v + 0.5));
      }
      dst[j * ds + i] = out;
    }
  }
}

// The L2 cost, one sequential double sum in the stated order.
template <class T>
double reference_cost(const T *a, int64_t wa, int64_t ha, int64_t sa, const T *b, int64_t wb,
                      int64_t hb, int64_t sb, int64_t xoff, int64_t yoff, double bg, double scale) {
  double sum = 0;
  // Pixels of [x0, x1) that the other image does not cover are compared with the background.
  auto alone = [&](const T *row, int64_t x0, int64_t x1) {
    for (int64_t x = x0; x < x1; ++x) sum += (double(row[x]) - bg) * (double(row[x]) - bg);
  };
  bool cols, rows;
  int64_t ax0, bx0, ay0, by0;
  // Widened before negation, since -INT64_MIN overflows; bx0 negates xoff only once it is known to
  // be below wb in size.
  if (xoff >= 0)
    cols = xoff < wa, ax0 = xoff, bx0 = 0;
  else
    cols = -(__int128)xoff < wb, ax0 = 0, bx0 = cols ? -xoff : 0;
  if (yoff >= 0)
    rows = yoff < ha, ay0 = yoff, by0 = 0;
  else
    rows = -(__int128)yoff < hb, ay0 = 0, by0 = rows ? -yoff : 0;
  int64_t n;
  if (!cols || !rows) {
    for (int64_t y = 0; y < ha; ++y) alone(a + y * sa, 0, wa);
    for (int64_t y = 0; y < hb; ++y) alone(b + y * sb, 0, wb);
    n = wa * ha + wb * hb;
  } else {
    // With wa = 10, wb = 8, xoff = -3, columns [0, 5) of a meet columns [3, 8) of b.
    const int64_t ax1 = std::min(wa, xoff + wb), bx1 = ax1 - xoff;
    const int64_t ay1 = std::min(ha, yoff + hb), by1 = ay1 - yoff;
    for (int64_t y = ay0; y < ay1; ++y)
      for (int64_t x = ax0; x < ax1; ++x) {
        const double d = double(b[(y - yoff) * sb + x - xoff]) - double(a[y * sa + x]);
        sum += d * d;
      }
    for (int64_t y = 0; y < ay0; ++y) alone(a + y * sa, 0, wa);
    for (int64_t y = ay0; y < ay1; ++y) alone(a + y * sa, 0, ax0), alone(a + y * sa, ax1, wa);
    for (int64_t y = ay1; y < ha; ++y) alone(a + y * sa, 0, wa);
    for (int64_t y = 0; y < by0; ++y) alone(b + y * sb, 0, wb);
    for (int64_t y = by0; y < by1; ++y) alone(b + y * sb, 0, bx0), alone(b + y * sb, bx1, wb);
    for (int64_t y = by1; y < hb; ++y) alone(b + y * sb, 0, wb);
    // The overlap counts once: one row of the example above gives 10 + 8 - 5 = 13.
    n = wa * ha + wb * hb - (ax1 - ax0) * (ay1 - ay0);
  }
  // A zero scale asks for the mean over the n pixels.
  if (scale == 0) scale = 1.0 / double(n);
  return scale * sum;
}

template <class T>
double reference_noise(const T *p, int64_t w, int64_t h, int64_t s) {
  double sum = 0;
  for (int64_t y = 0; y + 1 < h; ++y)
    for (int64_t x = 1; x < w; ++x) {
      // Flat areas and linear ramps cancel: rows 1 2 and 3 4 give 0.
      const double hh =
          ((double(p[y * s + x - 1]) - double(p[y * s + x])) - double(p[(y + 1) * s + x - 1])) +
          double(p[(y + 1) * s + x]);
      sum += hh * hh;
    }
  // The 4 arises because four independent samples of equal variance add up in hh. A single row or
  // column has no terms and gives 0.
  return std::sqrt(sum / ((double(w) * 4.0) * double(h)));
}

}  // namespace compare_reference

#endif  // RASTIX_COMPARE_REFERENCE_HPP
