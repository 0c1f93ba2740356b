// fuzz_support.hpp -- what the fuzz targets share: a failed-check abort,
// exactly fitting buffers, and pixel values drawn from the input with a
// bias toward the values that break arithmetic.
#ifndef RASTIX_FUZZ_SUPPORT_HPP
#define RASTIX_FUZZ_SUPPORT_HPP

#include "pixel.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace fuzz {

// A broken rule stops the run: libFuzzer then saves the input.
[[noreturn]] inline void fail(const char *file, int line, const char *what) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}
#define FUZZ_CHECK(cond) \
  do { if (!(cond)) ::fuzz::fail(__FILE__, __LINE__, #cond); } while (0)

// Runs F() with the floating-point traps on, as the interpreter runs: a core
// function must mask them itself, and leave no exception flag behind.
template <class F>
auto with_traps(F f) {
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  auto result = f();
  fedisableexcept(FE_ALL_EXCEPT);
  FUZZ_CHECK(fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) == 0);
  return result;
}

// A heap block of exactly SIZE bytes: under AddressSanitizer any access
// before or after it lands in a redzone and stops the run.
class exact_block {
 public:
  explicit exact_block(size_t size) : size_(size), data_(static_cast<unsigned char *>(std::malloc(size ? size : 1))) {
    if (data_ == nullptr) std::abort();
  }
  ~exact_block() { std::free(data_); }
  exact_block(const exact_block &) = delete;
  exact_block &operator=(const exact_block &) = delete;
  unsigned char *data() { return data_; }
  const unsigned char *data() const { return data_; }
  size_t size() const { return size_; }
  std::vector<unsigned char> snapshot() const { return {data_, data_ + size_}; }
  bool same_as(const std::vector<unsigned char> &copy) const {
    return copy.size() == size_ && std::memcmp(copy.data(), data_, size_) == 0;
  }

 private:
  size_t size_;
  unsigned char *data_;
};

// Values that break careless arithmetic: NaN, infinities, signed zeros,
// the extremes of every integer intermediate and their neighbours, the
// largest and smallest reals.
inline double special_real(uint8_t pick) {
  static const double table[] = {
      std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
      INFINITY, -INFINITY, 0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 255.0, 256.0, -128.0,
      2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 4294967296.0,
      9223372036854775807.0, 9223372036854775808.0, -9223372036854775808.0,
      18446744073709551616.0, 1.8446744073709549e19, DBL_MAX, -DBL_MAX, DBL_MIN,
      DBL_TRUE_MIN, -DBL_TRUE_MIN, FLT_MAX, 3.4028235677973366e38, 1e300, -1e300,
      16777217.0, 9007199254740993.0};
  return table[pick % (sizeof table / sizeof table[0])];
}

// Fills COUNT pixels of type TYPE at DATA: raw input bytes, or for real
// and complex pixels often one of the special values above.
inline void fill_pixels(FuzzedDataProvider &in, int32_t type, void *data, size_t count) {
  using namespace rastix;
  unsigned char *bytes = static_cast<unsigned char *>(data);
  const size_t size = pixel_size(type);
  const bool real = type == IMG_FLOAT || type == IMG_DOUBLE || type == IMG_COMPLEX_FLOAT ||
                    type == IMG_COMPLEX_DOUBLE;
  const bool single = type == IMG_FLOAT || type == IMG_COMPLEX_FLOAT;
  const size_t parts = (type == IMG_COMPLEX_FLOAT || type == IMG_COMPLEX_DOUBLE) ? 2 : 1;
  for (size_t k = 0; k < count; ++k) {
    unsigned char *p = bytes + k * size;
    if (real && in.ConsumeBool()) {
      for (size_t c = 0; c < parts; ++c) {
        const double v = special_real(in.ConsumeIntegral<uint8_t>());
        if (single) {
          const float f = float(v);
          std::memcpy(p + c * sizeof f, &f, sizeof f);
        } else {
          std::memcpy(p + c * sizeof v, &v, sizeof v);
        }
      }
    } else {
      for (size_t b = 0; b < size; ++b) p[b] = in.ConsumeIntegral<uint8_t>();
    }
  }
}

// A pixel rectangle placed in an exactly fitting block: OFFSET pixels of
// margin, then HEIGHT rows of STRIDE pixels of which the last row holds
// only WIDTH.  Margin and gaps start with a known pattern so the tests can
// tell whether anything wrote there.
struct placed_rect {
  int32_t type;
  int64_t width, height, offset, stride;

  size_t pixels() const { return size_t(offset + (height - 1) * stride + width); }
  size_t bytes() const { return pixels() * rastix::pixel_size(type); }
  bool addressed(size_t pixel) const {
    if (pixel < size_t(offset)) return false;
    const size_t rel = pixel - size_t(offset);
    return int64_t(rel % size_t(stride)) < width;
  }
};

inline void fill_pattern(unsigned char *data, size_t size, uint8_t seed) {
  for (size_t i = 0; i < size; ++i) data[i] = uint8_t(seed + 37 * i);
}

}  // namespace fuzz

#endif  // RASTIX_FUZZ_SUPPORT_HPP
