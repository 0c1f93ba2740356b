// morph_reference.hpp -- the plain running minimum and maximum over a
// disc, written as directly as it can be: every output pixel scans its
// whole clipped disc.  The tests hold the library to it bit for bit and
// the benchmarks race against it.
#ifndef RASTIX_MORPH_REFERENCE_HPP
#define RASTIX_MORPH_REFERENCE_HPP

#include <algorithm>
#include <cstdint>
#include <vector>

namespace morph_reference {

// h(dy) for dy = -r .. r: start at r, decrease while h*h > r(r+1) - dy*dy.
inline std::vector<int64_t> disc_table(int64_t r) {
  std::vector<int64_t> table(size_t(2 * r + 1));
  for (int64_t dy = 0; dy <= r; ++dy) {
    int64_t h = r;
    while (h * h > r * (r + 1) - dy * dy) --h;
    table[size_t(r + dy)] = h;
    table[size_t(r - dy)] = h;
  }
  return table;
}

// LMIN and LMAX may each be null.  The caller masks floating-point traps.
template <class T>
void lmin_lmax(int64_t width, int64_t height, const T *src, int64_t src_stride, int64_t r,
               T *lmin, int64_t lmin_stride, T *lmax, int64_t lmax_stride) {
  const std::vector<int64_t> table = disc_table(r);
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      T mn = src[y * src_stride + x], mx = mn;
      for (int64_t dy = std::max(-y, -r); dy <= std::min(r, height - 1 - y); ++dy) {
        const int64_t h = table[size_t(r + dy)];
        for (int64_t dx = std::max(-x, -h); dx <= std::min(h, width - 1 - x); ++dx) {
          const T v = src[(y + dy) * src_stride + x + dx];
          if (v < mn) mn = v;
          if (v > mx) mx = v;
        }
      }
      if (lmin) lmin[y * lmin_stride + x] = mn;
      if (lmax) lmax[y * lmax_stride + x] = mx;
    }
  }
}

}  // namespace morph_reference

#endif  // RASTIX_MORPH_REFERENCE_HPP
