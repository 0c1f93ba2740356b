// fuzz_text_lines -- img_text_lines_new on fuzzed pages (raw pixels, or
// boxes of ink drawn on paper from the input), pixel types, strides,
// keywords and owner arrays, with the floating-point traps on.
//
// A result must be consistent: its lines' characters tile the character
// boxes in order, each box inside the page and inside its line's box; the
// owners are 0 or a line's number, and every owned pixel lies in one of
// its line's character boxes; the page is only read (a margin pattern
// around it is untouched).  Refused calls return null with EFAULT or
// EINVAL.
#include "fuzz_support.hpp"
#include "rastix.h"

#include <cerrno>

using namespace rastix;

namespace {

double fuzzed_keyword(FuzzedDataProvider &in, double usual) {
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return fuzz::special_real(in.ConsumeIntegral<uint8_t>());
    case 1: return in.ConsumeFloatingPointInRange<double>(-2.0, 40.0);
    default: return usual;
  }
}

// Boxes of ink on paper, so that lines are found often.
void draw_page(FuzzedDataProvider &in, int32_t type, unsigned char *data, int64_t w, int64_t h,
               int64_t stride, int64_t offset) {
  const size_t size = pixel_size(type);
  auto put = [&](int64_t x, int64_t y, double v) {
    unsigned char *p = data + size_t(offset + y * stride + x) * size;
    dispatch_scalar(type, [&](auto tag) {
      using T = typename decltype(tag)::type;
      const T t = T(v);
      std::memcpy(p, &t, sizeof t);
    });
  };
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) put(x, y, 100.0);
  const int boxes = in.ConsumeIntegralInRange<int>(0, 60);
  for (int b = 0; b < boxes; ++b) {
    const int64_t x0 = in.ConsumeIntegralInRange<int64_t>(0, w - 1);
    const int64_t y0 = in.ConsumeIntegralInRange<int64_t>(0, h - 1);
    const int64_t bw = in.ConsumeIntegralInRange<int64_t>(1, 12);
    const int64_t bh = in.ConsumeIntegralInRange<int64_t>(1, 16);
    const double level = in.ConsumeBool() ? 10.0 : double(in.ConsumeIntegral<uint8_t>() % 100);
    for (int64_t y = y0; y < std::min(h, y0 + bh); ++y)
      for (int64_t x = x0; x < std::min(w, x0 + bw); ++x) put(x, y, level);
  }
}

void check_result(const img_text_lines_t *r, int64_t w, int64_t h, const int64_t *owners) {
  FUZZ_CHECK(r->count >= 0 && r->characters >= 0);
  int64_t next = 0;
  for (int64_t k = 0; k < r->count; ++k) {
    const img_text_line &l = r->lines[k];
    FUZZ_CHECK(l.first == next && l.count >= 1);
    next += l.count;
    FUZZ_CHECK(l.xmin >= 0 && l.xmax < w && l.ymin >= 0 && l.ymax < h);
    FUZZ_CHECK(!std::isnan(l.slope) && std::isfinite(l.height) && l.height >= 0);
    for (int64_t i = l.first; i < l.first + l.count; ++i) {
      const int64_t *b = r->boxes + 4 * i;
      FUZZ_CHECK(b[0] <= b[1] && b[2] <= b[3]);
      FUZZ_CHECK(b[0] >= l.xmin && b[1] <= l.xmax && b[2] >= l.ymin && b[3] <= l.ymax);
    }
  }
  FUZZ_CHECK(next == r->characters);
  if (owners == nullptr) return;
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      const int64_t o = owners[y * w + x];
      FUZZ_CHECK(o >= 0 && o <= r->count);
      if (o == 0) continue;
      const img_text_line &l = r->lines[o - 1];
      bool inside = false;
      for (int64_t i = l.first; i < l.first + l.count && !inside; ++i) {
        const int64_t *b = r->boxes + 4 * i;
        inside = x >= b[0] && x <= b[1] && y >= b[2] && y <= b[3];
      }
      FUZZ_CHECK(inside);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int32_t type = in.ConsumeIntegralInRange<int32_t>(0, 15);
  const int64_t w = in.ConsumeIntegralInRange<int64_t>(-1, 64);
  const int64_t h = in.ConsumeIntegralInRange<int64_t>(-1, 48);
  const int64_t stride = w + in.ConsumeIntegralInRange<int64_t>(-1, 3);
  const int64_t offset = in.ConsumeIntegralInRange<int64_t>(0, 5);
  const int dark = in.ConsumeIntegralInRange<int>(-2, 2);
  const int64_t radius = in.ConsumeBool() ? 15 : in.ConsumeIntegralInRange<int64_t>(-1, 200);
  const double contrast = fuzzed_keyword(in, -1.0);
  const double hmin = fuzzed_keyword(in, 4.0), hmax = fuzzed_keyword(in, 100.0);
  const bool want_owners = in.ConsumeBool();
  const bool valid = scalar_pixel_type(type) && w > 0 && h > 0 && stride >= w && radius >= 0 &&
                     !std::isnan(contrast) && std::isfinite(hmin) && std::isfinite(hmax) &&
                     hmin >= 0 && hmax >= hmin;
  if (!valid) {
    const unsigned char pixels[64] = {};
    errno = 0;
    const img_text_lines_t *r = fuzz::with_traps([&] {
      return img_text_lines_new(type, pixels, 0, w, h, stride, dark, radius, contrast, hmin, hmax,
                                nullptr);
    });
    FUZZ_CHECK(r == nullptr && (errno == EINVAL || errno == EFAULT));
    return 0;
  }
  const fuzz::placed_rect rect{type, w, h, offset, stride};
  fuzz::exact_block page(rect.bytes());
  fuzz::fill_pattern(page.data(), page.size(), 91);
  if (in.ConsumeBool()) {
    draw_page(in, type, page.data(), w, h, stride, offset);
  } else {
    for (int64_t y = 0; y < h; ++y)
      fuzz::fill_pixels(in, type, page.data() + size_t(offset + y * stride) * pixel_size(type),
                        size_t(w));
  }
  const std::vector<unsigned char> before = page.snapshot();
  fuzz::exact_block owners(want_owners ? size_t(w * h) * sizeof(int64_t) : 0);
  int64_t *owned = want_owners ? reinterpret_cast<int64_t *>(owners.data()) : nullptr;
  img_text_lines_t *r = fuzz::with_traps([&] {
    return img_text_lines_new(type, page.data(), offset, w, h, stride, dark, radius, contrast,
                              hmin, hmax, owned);
  });
  FUZZ_CHECK(r != nullptr);
  FUZZ_CHECK(page.same_as(before));
  check_result(r, w, h, owned);
  img_text_lines_destroy(r);
  return 0;
}
