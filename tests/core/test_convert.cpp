// Pixel copy and conversion: the fixed rule of every class pair, the
// checks and their order, and the untouched pixels outside the rectangle.
#include "pixel.hpp"
#include "target.hpp"
#include "testing.hpp"
#include "traps.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

using namespace rastix;

namespace {

// Converts one pixel of type S to type D through img_copy.
template <class D, class S>
D convert1(S s) {
  D d;
  std::memset(&d, 0xAB, sizeof d);
  EXPECT_EQ(img_copy(1, 1, &s, pixel_code<S>::value, 0, 1, &d, pixel_code<D>::value, 0, 1), 0);
  return d;
}

}  // namespace

TEST(ImgCopyChecks, PointersFirstThenSizesStridesTypes) {
  uint8_t a[4] = {}, b[4] = {};
  errno = 0;
  EXPECT_EQ(img_copy(0, 0, nullptr, IMG_UINT8, 0, 1, b, IMG_UINT8, 0, 1), -1);
  EXPECT_EQ(errno, EFAULT);  // a null source with zero height: pointers are tested first
  errno = 0;
  EXPECT_EQ(img_copy(1, 1, a, IMG_UINT8, 0, 1, nullptr, IMG_UINT8, 0, 1), -1);
  EXPECT_EQ(errno, EFAULT);
  struct { int64_t w, h, ss, ds; int32_t st, dt; } bad[] = {
      {0, 1, 1, 1, IMG_UINT8, IMG_UINT8}, {1, 0, 1, 1, IMG_UINT8, IMG_UINT8},
      {-1, 1, 1, 1, IMG_UINT8, IMG_UINT8}, {2, 2, 1, 2, IMG_UINT8, IMG_UINT8},
      {2, 2, 2, 1, IMG_UINT8, IMG_UINT8}, {1, 1, 1, 1, 0, IMG_UINT8},
      {1, 1, 1, 1, 15, IMG_UINT8}, {1, 1, 1, 1, IMG_UINT8, 0}, {1, 1, 1, 1, IMG_UINT8, 15}};
  for (const auto &c : bad) {
    b[0] = 77;
    errno = 0;
    EXPECT_EQ(img_copy(c.w, c.h, a, c.st, 0, c.ss, b, c.dt, 0, c.ds), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(b[0], 77);
  }
  EXPECT_EQ(img_copy(2, 2, a, IMG_UINT8, 0, 2, b, IMG_UINT8, 0, 2), 0);  // packed stride
}

TEST(ImgCopyIntegers, LowBitsAfterExtension) {
  EXPECT_EQ((convert1<uint16_t>(int8_t(-1))), 65535);
  EXPECT_EQ((convert1<int32_t>(int8_t(-1))), -1);
  EXPECT_EQ((convert1<uint8_t>(int16_t(300))), 44);
  EXPECT_EQ((convert1<int16_t>(uint16_t(65535))), -1);
  EXPECT_EQ((convert1<uint64_t>(int32_t(-2))), UINT64_MAX - 1);
  EXPECT_EQ((convert1<int64_t>(uint32_t(4294967295u))), 4294967295);
  const rgb_t g = convert1<rgb_t>(int8_t(-1));
  EXPECT_EQ(g.r, 255);
  EXPECT_EQ(g.g, 255);
  EXPECT_EQ(g.b, 255);
}

TEST(ImgCopyReals, TruncateTowardZeroThroughIntermediate) {
  EXPECT_EQ(convert1<int32_t>(2.9), 2);
  EXPECT_EQ(convert1<int32_t>(-2.9), -2);
  EXPECT_EQ(convert1<uint8_t>(-1.7), 255);
  EXPECT_EQ(convert1<uint8_t>(300.5), 44);
  EXPECT_EQ(convert1<uint32_t>(-1.0), 4294967295u);
  EXPECT_EQ(convert1<uint64_t>(1e19), 10000000000000000000ull);
  EXPECT_EQ(convert1<uint64_t>(9223372036854775808.0f), uint64_t(1) << 63);
  EXPECT_EQ(convert1<int16_t>(cdouble_t{3.5, -7}), 3);
  EXPECT_EQ(convert1<double>(cdouble_t{3.5, -7}), 3.5);
}

TEST(ImgCopyReals, NearestFromIntegers) {
  EXPECT_EQ(convert1<double>(UINT64_MAX), 18446744073709551616.0);
  EXPECT_EQ(convert1<float>(int32_t(16777217)), 16777216.0f);  // tie to even
  EXPECT_EQ(convert1<float>(0.1), 0.1f);
  const cdouble_t z = convert1<cdouble_t>(0.1f);
  EXPECT_EQ(z.re, double(0.1f));
  EXPECT_EQ(z.im, 0.0);
  const cfloat_t w = convert1<cfloat_t>(cdouble_t{0.1, -0.2});
  EXPECT_EQ(w.re, 0.1f);
  EXPECT_EQ(w.im, -0.2f);
}

TEST(ImgCopyColour, LumaAndAlpha) {
  EXPECT_EQ(convert1<uint8_t>(rgb_t{255, 0, 0}), 54);
  EXPECT_EQ(convert1<uint8_t>(rgb_t{0, 255, 0}), 182);
  EXPECT_EQ(convert1<uint8_t>(rgb_t{0, 0, 255}), 18);
  EXPECT_EQ(convert1<uint8_t>(rgb_t{255, 255, 255}), 254);
  EXPECT_EQ(convert1<float>(rgb_t{255, 255, 255}), 255.0f);
  EXPECT_EQ(convert1<double>(rgba_t{255, 255, 255, 0}), (255 * 0.2126 + 255 * 0.7152) + 255 * 0.0722);
  // A grey level v comes out as v - 1 for 62 of the 256 levels.
  int lowered = 0;
  for (int v = 0; v < 256; ++v) lowered += convert1<uint8_t>(rgb_t{uint8_t(v), uint8_t(v), uint8_t(v)}) != v;
  EXPECT_EQ(lowered, 62);
  for (int v : {5, 7, 10, 255}) EXPECT_EQ(convert1<uint8_t>(rgb_t{uint8_t(v), uint8_t(v), uint8_t(v)}), v - 1);
  const rgb_t c = convert1<rgb_t>(rgba_t{10, 20, 30, 40});
  EXPECT_EQ(c.r + 0, 10);
  EXPECT_EQ(c.g + 0, 20);
  EXPECT_EQ(c.b + 0, 30);
  const rgba_t d = convert1<rgba_t>(rgb_t{10, 20, 30});
  EXPECT_EQ(d.a + 0, 255);
  EXPECT_EQ(d.r + 0, 10);
  const rgba_t e = convert1<rgba_t>(rgba_t{1, 2, 3, 4});
  EXPECT_EQ(e.a + 0, 4);
  const rgba_t f = convert1<rgba_t>(-2.5);
  EXPECT_EQ(f.r + 0, 254);
  EXPECT_EQ(f.a + 0, 255);
}

TEST(ImgCopyRectangles, OffsetsStridesAndUntouchedGaps) {
  // A 3 x 2 rectangle at offset 1 of a stride-5 source into a stride-4
  // destination at offset 2: only the six addressed pixels change.
  std::vector<int16_t> src(12);
  for (int i = 0; i < 12; ++i) src[i] = int16_t(i * 100);
  std::vector<double> dst(12, -1.0);
  ASSERT_EQ(img_copy(3, 2, src.data(), IMG_INT16, 1, 5, dst.data(), IMG_DOUBLE, 2, 4), 0);
  const double want[12] = {-1, -1, 100, 200, 300, -1, 600, 700, 800, -1, -1, -1};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(dst[i], want[i]) << i;
}

TEST(ImgCopyReals, NonFiniteValuesNeitherTrapNorStop) {
  // The result for NaN and out-of-range reals is unspecified, but every
  // pixel is written and no floating-point trap fires.
  RASTIX_SKIP_WITHOUT_TRAPS(FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO);
  feenableexcept(FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO);
  const double src[4] = {NAN, INFINITY, -1e300, 7.0};
  int8_t dst[4] = {0, 0, 0, 0};
  EXPECT_EQ(img_copy(4, 1, src, IMG_DOUBLE, 0, 4, dst, IMG_INT8, 0, 4), 0);
  EXPECT_EQ(dst[3], 7);
  uint64_t big[4];
  EXPECT_EQ(img_copy(4, 1, src, IMG_DOUBLE, 0, 4, big, IMG_UINT64, 0, 4), 0);
  EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);
  fedisableexcept(FE_ALL_EXCEPT);
}

// Every one of the 196 dedicated loops against the plain per-pixel copy, bit
// for bit, on random pixels (reals kept inside the range of every integer
// intermediate, where the result is specified), with offsets and strides.
#include "copy_reference.hpp"

#include <random>

namespace {

std::vector<unsigned char> random_pixels(int32_t type, size_t count, std::mt19937_64 &rng) {
  std::vector<unsigned char> bytes(count * pixel_size(type));
  std::uniform_real_distribution<double> real(-2147483000.0, 2147483000.0);
  std::uniform_int_distribution<int> pick(0, 9);
  const double specials[] = {0.0, -0.0, 0.5, -0.5, 254.999, 255.0, -1.7, 300.5, 65535.9, -2147483000.0};
  for (size_t k = 0; k < count; ++k) {
    unsigned char *p = bytes.data() + k * pixel_size(type);
    if (type == IMG_FLOAT || type == IMG_COMPLEX_FLOAT) {
      for (int c = 0; c < (type == IMG_FLOAT ? 1 : 2); ++c) {
        const int s = pick(rng);
        const float f = float(s < 3 ? specials[pick(rng)] : s < 6 ? real(rng) * 1e-6 : real(rng));
        std::memcpy(p + 4 * c, &f, 4);
      }
    } else if (type == IMG_DOUBLE || type == IMG_COMPLEX_DOUBLE) {
      for (int c = 0; c < (type == IMG_DOUBLE ? 1 : 2); ++c) {
        const int s = pick(rng);
        const double d = s < 3 ? specials[pick(rng)] : s < 6 ? real(rng) * 1e-6 : real(rng);
        std::memcpy(p + 8 * c, &d, 8);
      }
    } else {
      for (size_t b = 0; b < pixel_size(type); ++b) p[b] = static_cast<unsigned char>(rng());
      if (pick(rng) == 0) std::memset(p, pick(rng) < 5 ? 0xFF : 0x00, pixel_size(type));
    }
  }
  return bytes;
}

}  // namespace

// The parameter: the baseline kernels forced, or the processor's best.
class ImgCopyAllPairs : public ::testing::TestWithParam<bool> {
  test_hooks::scoped_target target_{test_hooks::baseline_if(GetParam())};
};

INSTANTIATE_TEST_SUITE_P(BaselineAndWide, ImgCopyAllPairs, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "baseline" : "wide"; });

TEST_P(ImgCopyAllPairs, DedicatedLoopsMatchThePlainCopyBitForBit) {
  std::mt19937_64 rng(20261220);
  struct shape { int64_t w, h, src_off, src_stride, dst_off, dst_stride; };
  const shape shapes[] = {{1, 1, 0, 1, 0, 1}, {37, 5, 3, 41, 2, 40}, {64, 3, 0, 64, 0, 64}, {1, 7, 1, 2, 0, 3}};
  for (int32_t s = 1; s <= 14; ++s) {
    for (int32_t d = 1; d <= 14; ++d) {
      for (const shape &sh : shapes) {
        const size_t src_count = size_t(sh.src_off + (sh.h - 1) * sh.src_stride + sh.w);
        const size_t dst_count = size_t(sh.dst_off + (sh.h - 1) * sh.dst_stride + sh.w);
        const auto src = random_pixels(s, src_count, rng);
        std::vector<unsigned char> got(dst_count * pixel_size(d), 0x5A), want(got);
        ASSERT_EQ(img_copy(sh.w, sh.h, src.data(), s, sh.src_off, sh.src_stride, got.data(), d,
                           sh.dst_off, sh.dst_stride), 0);
        rastix_reference::copy(sh.w, sh.h, src.data(), s, sh.src_off, sh.src_stride, want.data(), d,
                               sh.dst_off, sh.dst_stride);
        ASSERT_EQ(got, want) << "source type " << s << ", destination type " << d << ", width " << sh.w;
      }
    }
  }
}

// Every colour, as RGB and RGBA, to a 1-byte, a 2-byte and a 4-byte integer
// and to double: the integer luma shortcut of the wide path must give the
// truncation of the double luma for all 2^24 colours, the grey levels and
// the colours whose weighted sum is a multiple of 10000 included.
TEST_P(ImgCopyAllPairs, EveryColourGivesTheTruncatedDoubleLuma) {
  const int64_t width = 4096, height = 4096;
  std::vector<rgba_t> rgba(size_t(width * height));
  std::vector<rgb_t> rgb(rgba.size());
  for (uint32_t k = 0; k < rgba.size(); ++k) {
    rgba[k] = rgba_t{uint8_t(k >> 16), uint8_t(k >> 8), uint8_t(k), uint8_t(k * 7)};
    rgb[k] = rgb_t{rgba[k].r, rgba[k].g, rgba[k].b};
  }
  std::vector<uint8_t> u8(rgba.size());
  std::vector<uint16_t> u16(rgba.size());
  std::vector<int32_t> i32(rgba.size());
  for (int32_t src_type : {IMG_RGB, IMG_RGBA}) {
    const void *src = src_type == IMG_RGB ? static_cast<const void *>(rgb.data()) : rgba.data();
    ASSERT_EQ(img_copy(width, height, src, src_type, 0, width, u8.data(), IMG_UINT8, 0, width), 0);
    ASSERT_EQ(img_copy(width, height, src, src_type, 0, width, u16.data(), IMG_UINT16, 0, width), 0);
    ASSERT_EQ(img_copy(width, height, src, src_type, 0, width, i32.data(), IMG_INT32, 0, width), 0);
    size_t wrong = 0;
    for (size_t k = 0; k < rgba.size(); ++k) {
      const int32_t want = int32_t((rgba[k].r * 0.2126 + rgba[k].g * 0.7152) + rgba[k].b * 0.0722);
      wrong += u8[k] != want || u16[k] != want || i32[k] != want;
    }
    EXPECT_EQ(wrong, 0u) << "source type " << src_type;
    // The doubles row by row, compared by their bits.
    std::vector<double> row(static_cast<size_t>(width));
    size_t wrong_doubles = 0;
    for (int64_t y = 0; y < height; ++y) {
      ASSERT_EQ(img_copy(width, 1, src, src_type, y * width, width, row.data(), IMG_DOUBLE, 0, width), 0);
      for (int64_t x = 0; x < width; ++x) {
        const rgba_t &p = rgba[size_t(y * width + x)];
        const double want = (p.r * 0.2126 + p.g * 0.7152) + p.b * 0.0722;
        wrong_doubles += std::memcmp(&row[size_t(x)], &want, sizeof want) != 0;
      }
    }
    EXPECT_EQ(wrong_doubles, 0u) << "source type " << src_type;
  }
}

// Reals to IMG_UINT64 from each real and complex source, on both sides of
// 2^63: the 2^63 test and subtraction are made in the source's precision,
// and values below 0 keep the bits of their signed truncation.
TEST_P(ImgCopyAllPairs, RealsToUint64AroundTwoTo63) {
  struct { double value; uint64_t want_single, want_double; } cases[] = {
      {1e19, 9999999980506447872ull, 10000000000000000000ull},
      {9223372036854775808.0, 1ull << 63, 1ull << 63},
      {9223372036854774784.0, 1ull << 63, 9223372036854774784ull},  // below 2^63, 2^63 as a single
      {9223371487098961920.0, 9223371487098961920ull, 9223371487098961920ull},  // largest single < 2^63
      {18446742974197923840.0, 18446742974197923840ull, 18446742974197923840ull},  // largest single < 2^64
      {-1.0, UINT64_MAX, UINT64_MAX},
      {-2.75, UINT64_MAX - 1, UINT64_MAX - 1},
      {0.5, 0, 0}};
  for (const auto &c : cases) {
    const float single = float(c.value);
    EXPECT_EQ(convert1<uint64_t>(single), c.want_single) << c.value;
    EXPECT_EQ(convert1<uint64_t>(cfloat_t{single, NAN}), c.want_single) << c.value;
    EXPECT_EQ(convert1<uint64_t>(c.value), c.want_double) << c.value;
    EXPECT_EQ(convert1<uint64_t>(cdouble_t{c.value, -c.value}), c.want_double) << c.value;
  }
}

// NaN, infinities and reals far outside every integer range, from each real
// and complex source type to all fourteen destinations, with the traps of a
// host like Yorick enabled: no trap fires, the caller's traps are restored
// with no flag left raised, and the ordinary pixels among them come out as
// the plain copy gives them.
TEST_P(ImgCopyAllPairs, NonFiniteRealsNeitherTrapNorStopAnyPair) {
  const double values[] = {NAN, 7.25, INFINITY, -INFINITY, -3.5, 1e300,
                           -1e300, 1e19, -1e19, 0.0, 3e9, -NAN};
  constexpr int nvalues = sizeof(values) / sizeof(values[0]);
  constexpr int64_t width = 40;
  constexpr int traps = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
  RASTIX_SKIP_WITHOUT_TRAPS(traps);
  for (int32_t s = IMG_FLOAT; s <= IMG_COMPLEX_DOUBLE; ++s) {
    const bool single = s == IMG_FLOAT || s == IMG_COMPLEX_FLOAT;
    const bool complex = s >= IMG_COMPLEX_FLOAT;
    std::vector<unsigned char> src(width * pixel_size(s));
    std::vector<bool> ordinary(width);
    for (int64_t k = 0; k < width; ++k) {
      const double parts[2] = {values[k % nvalues], values[(k + 5) % nvalues]};
      for (int c = 0; c < (complex ? 2 : 1); ++c) {
        unsigned char *p = src.data() + k * pixel_size(s) + c * (single ? 4 : 8);
        const float f = float(parts[c]);
        if (single) {
          std::memcpy(p, &f, 4);
        } else {
          std::memcpy(p, &parts[c], 8);
        }
      }
      ordinary[k] = std::fabs(parts[0]) < 10 && (!complex || std::fabs(parts[1]) < 10);
    }
    for (int32_t d = 1; d <= 14; ++d) {
      const size_t ds = pixel_size(d);
      std::vector<unsigned char> got(width * ds, 0x5A);
      feclearexcept(FE_ALL_EXCEPT);
      feenableexcept(traps);
      const int rc = img_copy(width, 1, src.data(), s, 0, width, got.data(), d, 0, width);
      const int raised = fetestexcept(FE_ALL_EXCEPT);
      const int enabled = fegetexcept();
      fedisableexcept(FE_ALL_EXCEPT);
      ASSERT_EQ(rc, 0) << "source type " << s << ", destination type " << d;
      EXPECT_EQ(raised, 0) << "source type " << s << ", destination type " << d;
      EXPECT_EQ(enabled, traps) << "source type " << s << ", destination type " << d;
      for (int64_t k = 0; k < width; ++k) {
        if (!ordinary[k]) continue;
        std::vector<unsigned char> want(ds);
        rastix_reference::copy(1, 1, src.data(), s, k, 1, want.data(), d, 0, 1);
        EXPECT_EQ(std::memcmp(got.data() + k * ds, want.data(), ds), 0)
            << "source type " << s << ", destination type " << d << ", pixel " << k;
      }
    }
  }
}

// Colour sources are read with loads wider than a pixel on the wide path.
// Each row below ends on the last byte before an inaccessible page, and so
// does the destination rectangle, so a read or write past the last
// addressed pixel faults; widths 1..40 cover every split between the
// vector loops and the pixel-by-pixel ends, as one row, as a packed
// rectangle and as rows with gaps.
#include <sys/mman.h>
#include <unistd.h>

namespace {

// LEN bytes that end where an inaccessible page begins.
class guarded_bytes {
 public:
  explicit guarded_bytes(size_t len) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    span_ = (len + page - 1) / page * page + page;
    void *map = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = map == MAP_FAILED ? nullptr : static_cast<unsigned char *>(map);
    if (base_ != nullptr && mprotect(base_ + span_ - page, page, PROT_NONE) != 0) {
      munmap(base_, span_);
      base_ = nullptr;
    }
    data_ = base_ == nullptr ? nullptr : base_ + span_ - page - len;
  }
  ~guarded_bytes() {
    if (base_ != nullptr) munmap(base_, span_);
  }
  guarded_bytes(const guarded_bytes &) = delete;
  guarded_bytes &operator=(const guarded_bytes &) = delete;
  unsigned char *data() const { return data_; }

 private:
  unsigned char *base_, *data_;
  size_t span_;
};

}  // namespace

TEST_P(ImgCopyAllPairs, ColourRowsEndingAtAGuardPage) {
  std::mt19937_64 rng(4096);
  for (int32_t s : {IMG_RGB, IMG_RGBA}) {
    for (int32_t d = 1; d <= 14; ++d) {
      for (int64_t w = 1; w <= 40; ++w) {
        struct { int64_t h, src_stride, dst_stride; } shapes[] = {{1, w, w}, {3, w, w}, {3, w + 5, w + 2}};
        for (const auto &sh : shapes) {
          const size_t src_count = size_t((sh.h - 1) * sh.src_stride + w);
          const size_t dst_count = size_t((sh.h - 1) * sh.dst_stride + w);
          const auto pixels = random_pixels(s, src_count, rng);
          guarded_bytes src(pixels.size()), dst(dst_count * pixel_size(d));
          ASSERT_NE(src.data(), nullptr);
          ASSERT_NE(dst.data(), nullptr);
          std::memcpy(src.data(), pixels.data(), pixels.size());
          std::memset(dst.data(), 0x5A, dst_count * pixel_size(d));
          std::vector<unsigned char> want(dst_count * pixel_size(d), 0x5A);
          ASSERT_EQ(img_copy(w, sh.h, src.data(), s, 0, sh.src_stride, dst.data(), d, 0, sh.dst_stride), 0);
          rastix_reference::copy(w, sh.h, pixels.data(), s, 0, sh.src_stride, want.data(), d, 0, sh.dst_stride);
          ASSERT_EQ(std::memcmp(dst.data(), want.data(), want.size()), 0)
              << "source type " << s << ", destination type " << d << ", width " << w
              << ", height " << sh.h << ", source stride " << sh.src_stride;
        }
      }
    }
  }
}
