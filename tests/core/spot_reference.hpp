// spot_reference.hpp -- the spot detector written the plain way, one pixel
// at a time: the oracle of the tests and the plain contender of the
// benchmark.
#ifndef RASTIX_SPOT_REFERENCE_HPP
#define RASTIX_SPOT_REFERENCE_HPP

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <vector>

namespace rastix {
namespace test {

template <class T>
using work_of = std::conditional_t<sizeof(T) == 8, double, float>;

struct spot_params {
  double centre, side, corner, threshold, side_margin, corner_margin;
};

// The detector written the plain way: one pass, a three-row rolling buffer,
// every term outside the image left out of its sum, one pixel at a time.
// The oracle of the shipped loops.
template <class T>
int64_t reference_detect(const T *src, int32_t width, int32_t height, int32_t *flags,
                         const spot_params &q) {
  using W = work_of<T>;
  std::fill(flags, flags + int64_t(width) * height, 0);
  if (width < 3 || height < 3) return 0;
  const W cw = W(q.centre), sw = W(q.side), kw = W(q.corner), thr = W(q.threshold),
          sm = W(q.side_margin), cm = W(q.corner_margin);
  struct term {
    bool present;
    W value;
  };
  auto plus = [](term a, term b) -> term {
    if (a.present && b.present) return {true, a.value + b.value};
    return a.present ? a : b;
  };
  auto z = [&](int32_t x, int32_t y) -> term {
    if (x < 0 || x >= width || y < 0 || y >= height) return {false, 0};
    return {true, W(src[int64_t(y) * width + x])};
  };
  auto smooth = [&](int32_t y, W *out) {
    for (int32_t x = 0; x < width; ++x) {
      const term side = plus(plus(z(x - 1, y), plus(z(x, y - 1), z(x, y + 1))), z(x + 1, y));
      const term corner =
          plus(plus(z(x - 1, y - 1), z(x - 1, y + 1)), plus(z(x + 1, y - 1), z(x + 1, y + 1)));
      out[x] = (cw * z(x, y).value + sw * side.value) + kw * corner.value;
    }
  };
  // The largest of the values, NaNs passed over; -inf when all are NaN.
  auto largest = [](std::initializer_list<W> values) {
    W m = -std::numeric_limits<W>::infinity();
    for (W v : values)
      if (v > m) m = v;
    return m;
  };
  std::vector<W> rows(3 * size_t(width));
  W *prev = rows.data(), *cur = prev + width, *next = cur + width;
  smooth(0, prev);
  smooth(1, cur);
  int64_t count = 0;
  for (int32_t y = 1; y <= height - 2; ++y) {
    smooth(y + 1, next);
    for (int32_t x = 1; x <= width - 2; ++x) {
      const W v = cur[x];
      const W side = largest({cur[x - 1], cur[x + 1], prev[x], next[x]});
      const W corner = largest({prev[x - 1], prev[x + 1], next[x - 1], next[x + 1]});
      if (v > thr && v > sm + side && v > cm + corner) {
        flags[int64_t(y) * width + x] = 1;
        ++count;
      }
    }
    W *old = prev;
    prev = cur;
    cur = next;
    next = old;
  }
  return count;
}

}  // namespace test
}  // namespace rastix

#endif  // RASTIX_SPOT_REFERENCE_HPP
