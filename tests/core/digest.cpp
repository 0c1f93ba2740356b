// digest.cpp -- one line per core function: a digest of its results over a
// fixed set of inputs (every pixel type, NaN, signed zeros, infinities,
// extreme integers, odd sizes).  Results are meant to be the same bits on
// every processor and architecture, so the lines must be the same
// wherever the program runs, whatever vector target it runs:
//
//   core_digest                  prints the lines
//   core_digest EXPECTED         prints them and fails unless they are the
//                                lines of the file EXPECTED
//
// A NaN made by an operation (0 * inf, inf - inf) carries a sign and
// payload chosen by the processor (x86 sets the sign, aarch64 does not), so
// every NaN of a real result enters the digest as one canonical NaN; NaNs
// are otherwise compared as NaNs.
#include "pixel.hpp"
#include "rastix.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

using namespace rastix;

namespace {

// ------------------------------------------------------------------ digest

struct digest {
  uint64_t h = 1469598103934665603ull;  // FNV-1a, 64 bits

  void bytes(const void *p, size_t n) {
    const unsigned char *b = static_cast<const unsigned char *>(p);
    for (size_t k = 0; k < n; ++k) h = (h ^ b[k]) * 1099511628211ull;
  }
  template <class T> void value(T v) {
    if constexpr (std::is_floating_point_v<T>) {
      if (std::isnan(v)) v = std::numeric_limits<T>::quiet_NaN();
    }
    bytes(&v, sizeof v);
  }
  // N pixels of type code TYPE, real components with canonical NaNs.
  void pixels(const void *p, int32_t type, int64_t n) {
    const unsigned char *b = static_cast<const unsigned char *>(p);
    const size_t size = pixel_size(type);
    for (int64_t k = 0; k < n; ++k, b += size) {
      if (type == IMG_FLOAT || type == IMG_COMPLEX_FLOAT) {
        for (size_t c = 0; c < size; c += 4) {
          float f;
          std::memcpy(&f, b + c, 4);
          value(f);
        }
      } else if (type == IMG_DOUBLE || type == IMG_COMPLEX_DOUBLE) {
        for (size_t c = 0; c < size; c += 8) {
          double d;
          std::memcpy(&d, b + c, 8);
          value(d);
        }
      } else {
        bytes(b, size);
      }
    }
  }
};

// ------------------------------------------------------------------ inputs

// The generator is specified by the standard; the mapping to values is
// ours, so the inputs are the same with every library.
std::mt19937_64 rng(20261221);

template <class T> std::vector<T> specials() {
  using L = std::numeric_limits<T>;
  if constexpr (std::is_floating_point_v<T>) {
    return {T(0), -T(0), L::infinity(), -L::infinity(), L::quiet_NaN(), -L::quiet_NaN(),
            L::max(), L::lowest(), L::min(), L::denorm_min(), T(1), T(-1), T(0.5), T(255.5)};
  } else {
    return {T(0), T(1), T(-1), L::max(), L::min(), T(L::max() - 1), T(L::min() + 1)};
  }
}

// A value of T: one of the specials (1 in 8), a small integer (levels, for
// segments and equal neighbours) or any value of the type's range.
template <class T> T any_value(int small_levels) {
  const uint64_t r = rng();
  switch (r % 8) {
    case 0: {
      const auto s = specials<T>();
      return s[(r >> 8) % s.size()];
    }
    case 1: case 2: case 3: case 4:
      return T(int64_t((r >> 8) % uint64_t(small_levels)) - (std::is_signed_v<T> ? 3 : 0));
    default:
      if constexpr (std::is_floating_point_v<T>) {
        // A finite value of a wide range of magnitudes and both signs.
        const double m = double(r >> 11) * 0x1p-53;
        const int e = int((r >> 3) % 40) - 20;
        return T(std::ldexp(m, e) * ((r & 4) ? -1.0 : 1.0) * 1000.0);
      } else {
        T t;
        const uint64_t w = rng();
        std::memcpy(&t, &w, sizeof t);
        return t;
      }
  }
}

template <class T> std::vector<T> image(int64_t n, int small_levels = 6) {
  std::vector<T> v(static_cast<size_t>(n));
  for (T &t : v) t = any_value<T>(small_levels);
  return v;
}

// Bytes of N pixels of any of the fourteen types: the scalar values as
// above, complex parts from the reals, colours from random bytes.
std::vector<unsigned char> any_pixels(int32_t type, int64_t n) {
  std::vector<unsigned char> out(size_t(n) * pixel_size(type));
  auto fill = [&](auto tag, int parts) {
    using T = typename decltype(tag)::type;
    const auto v = image<T>(n * parts);
    std::memcpy(out.data(), v.data(), out.size());
  };
  switch (type) {
    case IMG_COMPLEX_FLOAT: fill(type_tag<float>{}, 2); break;
    case IMG_COMPLEX_DOUBLE: fill(type_tag<double>{}, 2); break;
    case IMG_RGB: case IMG_RGBA:
      for (unsigned char &b : out) b = (unsigned char)(rng() >> 24);
      break;
    default:
      dispatch_scalar(type, [&](auto tag) { fill(tag, 1); });
  }
  return out;
}

struct size2 { int64_t w, h; };
// Odd sizes: one pixel, a row, a column, shorter and longer than the
// vectors of every target, with tails.
const size2 sizes[] = {{1, 1}, {7, 1}, {1, 5}, {3, 3}, {13, 4}, {37, 11}, {130, 9}};

// ------------------------------------------------------------------ functions

digest copy_digest() {
  digest d;
  for (const size2 s : sizes) {
    for (int32_t st = 1; st <= pixel_type_count; ++st) {
      const int64_t stride = s.w + 2;
      const auto src = any_pixels(st, stride * s.h);
      for (int32_t dt = 1; dt <= pixel_type_count; ++dt) {
        std::vector<unsigned char> dst(size_t(s.w * s.h) * pixel_size(dt), 0);
        d.value(img_copy(s.w, s.h, src.data(), st, 1, stride, dst.data(), dt, 0, s.w));
        d.pixels(dst.data(), dt, s.w * s.h);
      }
    }
  }
  return d;
}

const double transforms[][6] = {
    {0.0, 1.0, 0.0, 0.0, 0.0, 1.0},                            // identity
    {2.5, 0.9848077530122, -0.1736481776669, -1.5, 0.1736481776669, 0.9848077530122},
    {-3.25, 1.1, 0.0, 4.75, 0.0, 0.9},                         // zoom, shifted
    {0.5, 0.3, 0.7, 0.25, -0.6, 0.2},                          // shear
    {0.0, 1.0, NAN, 0.0, INFINITY, 1.0},                       // not numbers
};

digest extract_digest() {
  digest d;
  for (const auto &c : transforms) {
    double inverse[6];
    d.value(img_inverse_linear_transform(c, 6, inverse));
    for (double v : inverse) d.value(v);
    d.value(img_inverse_linear_transform(c + 1, 4, inverse));
  }
  for (const size2 s : sizes) {
    for (int32_t t = 1; t <= scalar_type_count; ++t) {
      const auto src = any_pixels(t, s.w * s.h);
      for (const auto &c : transforms) {
        for (int direct : {1, 0}) {
          const int64_t dw = s.w + 3, dh = s.h + 2;
          std::vector<unsigned char> dst(size_t(dw * dh) * pixel_size(t), 0);
          d.value(img_extract_rectangle(src.data(), t, 0, s.w, s.h, s.w, dst.data(), t, 0, dw,
                                        dh, dw, c, direct));
          d.pixels(dst.data(), t, dw * dh);
        }
      }
    }
  }
  return d;
}

digest cost_digest() {
  digest d;
  const int64_t offsets[][2] = {{0, 0}, {3, -2}, {-5, 4}, {40, 0}, {0, -20}};
  for (const size2 s : sizes) {
    for (int32_t t = 1; t <= scalar_type_count; ++t) {
      const auto a = any_pixels(t, s.w * s.h);
      const auto b = any_pixels(t, (s.w + 1) * (s.h + 1));
      for (const auto &o : offsets)
        for (double background : {0.0, 3.0, -2.5, double(NAN)})
          d.value(img_cost_l2(t, a.data(), 0, s.w, s.h, s.w, b.data(), 1, s.w, s.h + 1, s.w + 1,
                              o[0], o[1], background, 0.0));
      // Small levels only: the exact integer sums.
      dispatch_scalar(t, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const auto small_a = image<T>(s.w * s.h, 40), small_b = image<T>(s.w * s.h, 40);
        d.value(img_cost_l2(t, small_a.data(), 0, s.w, s.h, s.w, small_b.data(), 0, s.w, s.h,
                            s.w, 1, 0, 1.0, 0.5));
      });
    }
  }
  return d;
}

digest noise_digest() {
  digest d;
  for (const size2 s : sizes) {
    for (int32_t t = 1; t <= scalar_type_count; ++t) {
      const auto src = any_pixels(t, (s.w + 1) * s.h);
      d.value(img_estimate_noise(t, src.data(), 1, s.w, s.h, s.w + 1));
      dispatch_scalar(t, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const auto small = image<T>(s.w * s.h, 40);
        d.value(img_estimate_noise(t, small.data(), 0, s.w, s.h, s.w));
      });
    }
  }
  return d;
}

digest morphology_digest() {
  digest d;
  for (const size2 s : sizes) {
    for (int32_t t = 1; t <= scalar_type_count; ++t) {
      const auto src = any_pixels(t, s.w * s.h);
      for (int64_t r : {0, 1, 2, 3, 6, 13}) {
        std::vector<int64_t> table(size_t(2 * r + 1));
        std::vector<unsigned char> lo(src.size()), hi(src.size());
        d.value(img_morph_lmin_lmax(t, s.w, s.h, src.data(), s.w, r, table.data(), lo.data(),
                                    s.w, hi.data(), s.w));
        d.pixels(lo.data(), t, s.w * s.h);
        d.pixels(hi.data(), t, s.w * s.h);
        d.bytes(table.data(), table.size() * sizeof(int64_t));
        d.value(img_morph_erosion(t, s.w, s.h, src.data(), s.w, r, table.data(), lo.data(), s.w));
        d.pixels(lo.data(), t, s.w * s.h);
      }
    }
  }
  return d;
}

digest spot_digest() {
  digest d;
  const double parameters[][6] = {{1.0, 0.5, 0.25, 0.0, 0.0, 0.0},
                                  {0.3, 0.1, 0.05, 2.0, 0.5, 0.25},
                                  {1.0, -1.0, 1e308, 0.0, -1e308, NAN}};
  for (const size2 s : sizes) {
    for (int32_t t = 1; t <= scalar_type_count; ++t) {
      const auto src = any_pixels(t, s.w * s.h);
      std::vector<int32_t> flags(size_t(s.w * s.h));
      std::vector<double> work(size_t(3 * s.w));
      for (const auto &p : parameters) {
        int64_t count = -2;
        d.value(img_detect_spot(src.data(), t, int32_t(s.w), s.h, flags.data(), &count, p[0],
                                p[1], p[2], p[3], p[4], p[5], work.data()));
        d.value(count);
        d.bytes(flags.data(), flags.size() * sizeof(int32_t));
      }
    }
  }
  return d;
}

template <class T>
int build_links(const T *src, uint8_t *link, int64_t w, int64_t h, T threshold) {
  if constexpr (std::is_same_v<T, int8_t>) return build_links_i8(src, 0, w, link, 0, w, w, h, threshold);
  if constexpr (std::is_same_v<T, uint8_t>) return build_links_u8(src, 0, w, link, 0, w, w, h, threshold);
  if constexpr (std::is_same_v<T, int16_t>) return build_links_i16(src, 0, w, link, 0, w, w, h, threshold);
  if constexpr (std::is_same_v<T, uint16_t>) return build_links_u16(src, 0, w, link, 0, w, w, h, threshold);
  if constexpr (std::is_same_v<T, int32_t>) return build_links_i32(src, 0, w, link, 0, w, w, h, threshold);
  if constexpr (std::is_same_v<T, uint32_t>) return build_links_u32(src, 0, w, link, 0, w, w, h, threshold);
  if constexpr (std::is_same_v<T, int64_t>) return build_links_i64(src, 0, w, link, 0, w, w, h, threshold);
  if constexpr (std::is_same_v<T, uint64_t>) return build_links_u64(src, 0, w, link, 0, w, w, h, threshold);
  if constexpr (std::is_same_v<T, float>) return build_links_f(src, 0, w, link, 0, w, w, h, threshold);
  if constexpr (std::is_same_v<T, double>) return build_links_d(src, 0, w, link, 0, w, w, h, threshold);
}

void segmentation_summary(digest &d, img_segmentation_t *seg) {
  d.value(seg != nullptr);
  if (seg == nullptr) return;
  d.value(seg->number);
  const img_segment_t *records = img_segmentation_get_records(seg);
  for (int64_t k = 0; k < seg->number; ++k) {
    const img_segment_t &s = records[k];
    for (int64_t v : {s.count, s.xmin, s.xmax, s.ymin, s.ymax, s.width, s.height}) d.value(v);
    d.value(s.xcen);
    d.value(s.ycen);
    d.bytes(s.pixels, size_t(s.count) * sizeof(img_segment_pixel_t));
  }
}

digest segmentation_digest() {
  digest d;
  for (const size2 s : sizes) {
    for (int32_t t = 1; t <= scalar_type_count; ++t) {
      dispatch_scalar(t, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const auto src = image<T>(s.w * s.h, 4);
        for (T threshold : {T(0), T(1), T(-1), T(2)}) {
          std::vector<uint8_t> link(size_t(s.w * s.h));
          d.value(build_links(src.data(), link.data(), s.w, s.h, threshold));
          d.bytes(link.data(), link.size());
          std::vector<int64_t> list(size_t(2 * s.w * s.h));
          d.value(img_segment_from_links(link.data(), s.w, s.h, list.data()));
          d.bytes(list.data(), list.size() * sizeof(int64_t));
        }
        for (double threshold : {0.0, 1.5, double(NAN)}) {
          img_segmentation_t *seg =
              img_segmentation_new(src.data(), t, 0, s.w, s.h, s.w, threshold);
          segmentation_summary(d, seg);
          img_segmentation_unlink(seg);
        }
      });
    }
  }
  return d;
}

// A page of LINES lines of dark blocks of various heights on a light
// ground, slightly slanted: the chains follow the lines.
digest chainpool_digest() {
  digest d;
  const int64_t w = 200, h = 60;
  std::vector<uint8_t> page(size_t(w * h), 250);
  for (int64_t line = 0; line < 3; ++line) {
    for (int64_t k = 0; k < 12; ++k) {
      const int64_t x0 = 6 + k * 15, y0 = 6 + line * 18 + k / 4;
      const int64_t bw = 6 + int64_t(rng() % 4), bh = 7 + int64_t(rng() % 5);
      for (int64_t y = y0; y < y0 + bh && y < h; ++y)
        for (int64_t x = x0; x < x0 + bw && x < w; ++x) page[size_t(y * w + x)] = 10;
    }
  }
  img_segmentation_t *seg = img_segmentation_new(page.data(), IMG_UINT8, 0, w, h, w, 0.0);
  segmentation_summary(d, seg);
  img_segmentation_link(seg);
  img_chainpool_t *pool =
      img_chainpool_new(seg, 3, 100, 2.0, 0.3, 0.5, 4.0, 0.3, 2.0, 0.15, 0.01);
  d.value(pool != nullptr);
  if (pool != nullptr) {
    d.value(pool->number);
    for (int64_t k = 0; k < pool->number; ++k) {
      const img_chain_t *c = pool->chains[k];
      for (double v : {c->vertical_shear, c->horizontal_shear, c->xmin, c->xmax, c->ymin,
                       c->ymax, c->transform[0], c->transform[1], c->transform[2],
                       c->transform[3]})
        d.value(v);
      d.value(c->length);
      for (int64_t j = 0; j < c->length; ++j) d.value(int64_t(c->segments[j] - seg->segments));
    }
    img_chainpool_destroy(pool);
  }
  img_segmentation_unlink(seg);
  return d;
}

}  // namespace

int main(int argc, char **argv) {
  struct entry { const char *name; digest (*run)(); };
  const entry entries[] = {
      {"img_copy", copy_digest},
      {"img_extract_rectangle", extract_digest},
      {"img_cost_l2", cost_digest},
      {"img_estimate_noise", noise_digest},
      {"img_morph_lmin_lmax", morphology_digest},
      {"img_detect_spot", spot_digest},
      {"img_segmentation_new", segmentation_digest},
      {"img_chainpool_new", chainpool_digest},
  };
  std::string lines;
  for (const entry &e : entries) {
    char line[128];
    std::snprintf(line, sizeof line, "%s %016llx\n", e.name, (unsigned long long)e.run().h);
    std::fputs(line, stdout);
    lines += line;
  }
  if (argc < 2) return 0;
  std::ifstream in(argv[1]);
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (expected == lines) return 0;
  std::fprintf(stderr, "the digests differ from those of %s:\n%s", argv[1], expected.c_str());
  return 1;
}
