// pixel.hpp -- what the core modules share internally: the C++ types behind
// the pixel type codes, type lists to build dispatch tables from, and the
// floating-point environment guard.  Not installed; not part of the C API.
#ifndef RASTIX_PIXEL_HPP
#define RASTIX_PIXEL_HPP

#include "rastix.h"

#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace rastix {

struct cfloat_t { float re, im; };
struct cdouble_t { double re, im; };
struct rgb_t { uint8_t r, g, b; };
struct rgba_t { uint8_t r, g, b, a; };

static_assert(sizeof(cfloat_t) == 8 && sizeof(cdouble_t) == 16, "complex layout");
static_assert(sizeof(rgb_t) == 3 && sizeof(rgba_t) == 4, "colour layout");

template <class... T> struct type_list {};

// In pixel-code order: scalar_types holds codes 1..10, pixel_types 1..14.
using scalar_types = type_list<int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t,
                               int64_t, uint64_t, float, double>;
using pixel_types = type_list<int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t,
                              int64_t, uint64_t, float, double,
                              cfloat_t, cdouble_t, rgb_t, rgba_t>;

template <class T> struct pixel_code;
template <> struct pixel_code<int8_t> { static constexpr int value = IMG_INT8; };
template <> struct pixel_code<uint8_t> { static constexpr int value = IMG_UINT8; };
template <> struct pixel_code<int16_t> { static constexpr int value = IMG_INT16; };
template <> struct pixel_code<uint16_t> { static constexpr int value = IMG_UINT16; };
template <> struct pixel_code<int32_t> { static constexpr int value = IMG_INT32; };
template <> struct pixel_code<uint32_t> { static constexpr int value = IMG_UINT32; };
template <> struct pixel_code<int64_t> { static constexpr int value = IMG_INT64; };
template <> struct pixel_code<uint64_t> { static constexpr int value = IMG_UINT64; };
template <> struct pixel_code<float> { static constexpr int value = IMG_FLOAT; };
template <> struct pixel_code<double> { static constexpr int value = IMG_DOUBLE; };
template <> struct pixel_code<cfloat_t> { static constexpr int value = IMG_COMPLEX_FLOAT; };
template <> struct pixel_code<cdouble_t> { static constexpr int value = IMG_COMPLEX_DOUBLE; };
template <> struct pixel_code<rgb_t> { static constexpr int value = IMG_RGB; };
template <> struct pixel_code<rgba_t> { static constexpr int value = IMG_RGBA; };

template <class T> constexpr bool is_complex_pixel =
    std::is_same_v<T, cfloat_t> || std::is_same_v<T, cdouble_t>;
template <class T> constexpr bool is_colour_pixel =
    std::is_same_v<T, rgb_t> || std::is_same_v<T, rgba_t>;

constexpr bool valid_pixel_type(int32_t type) { return type >= 1 && type <= 14; }
constexpr bool scalar_pixel_type(int32_t type) { return type >= 1 && type <= 10; }

// Bytes per pixel of a valid code.
size_t pixel_size(int32_t type);

namespace copy_testing {
// Makes img_copy use its baseline loops even where wider ones are
// available, so the tests can compare both.
void use_baseline_loops(bool baseline);
}  // namespace copy_testing

template <class T> struct type_tag { using type = T; };

// Calls f(type_tag<T>{}) for the scalar pixel type T of code TYPE (1..10)
// and returns its result; the caller has checked the code.  One switch per
// call, so the typed loop inside F runs without per-pixel tests.
template <class F>
decltype(auto) dispatch_scalar(int32_t type, F &&f) {
  switch (type) {
    case IMG_INT8: return f(type_tag<int8_t>{});
    case IMG_UINT8: return f(type_tag<uint8_t>{});
    case IMG_INT16: return f(type_tag<int16_t>{});
    case IMG_UINT16: return f(type_tag<uint16_t>{});
    case IMG_INT32: return f(type_tag<int32_t>{});
    case IMG_UINT32: return f(type_tag<uint32_t>{});
    case IMG_INT64: return f(type_tag<int64_t>{});
    case IMG_UINT64: return f(type_tag<uint64_t>{});
    case IMG_FLOAT: return f(type_tag<float>{});
    default: return f(type_tag<double>{});
  }
}

// Masks the floating-point traps for the lifetime of the guard (flags
// cleared on entry), then clears the flags raised meanwhile and restores
// the caller's environment, traps included.  Every core function that does
// floating-point arithmetic holds one, so NaN comparisons, inf - inf or an
// out-of-range conversion cannot raise SIGFPE in a host running with traps
// enabled.
class fp_trap_guard {
 public:
  fp_trap_guard() { feholdexcept(&saved_); }
  ~fp_trap_guard() {
    feclearexcept(FE_ALL_EXCEPT);
    fesetenv(&saved_);
  }
  fp_trap_guard(const fp_trap_guard &) = delete;
  fp_trap_guard &operator=(const fp_trap_guard &) = delete;

 private:
  fenv_t saved_;
};

}  // namespace rastix

#endif  // RASTIX_PIXEL_HPP
