// pixel.hpp -- what the core modules share internally: the C++ types behind
// the pixel type codes, the one list of them that tables and switches are
// built from, and the floating-point environment guard.  Not installed; not
// part of the C API.
#ifndef RASTIX_PIXEL_HPP
#define RASTIX_PIXEL_HPP

#include "rastix.h"

#include <array>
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
template <class T> struct type_tag { using type = T; };

// The pixel types, in the order of their codes: the type at position k has
// code k + 1.  The code table, the size table and the switches below are
// all made from this one list.
using pixel_types = type_list<int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t,
                              int64_t, uint64_t, float, double,
                              cfloat_t, cdouble_t, rgb_t, rgba_t>;

namespace pixel_list {
template <class T, class... L>
constexpr int position(type_list<L...>) {
  int k = 0, found = -1;
  ((std::is_same_v<T, L> ? (found = k, ++k) : ++k), ...);
  return found;
}
template <class... L, class... R>
constexpr type_list<L..., R...> join(type_list<L...>, type_list<R...>) { return {}; }
template <int N, class T0, class... T>
constexpr auto first(type_list<T0, T...>) {
  if constexpr (N == 1) {
    return type_list<T0>{};
  } else {
    return join(type_list<T0>{}, first<N - 1>(type_list<T...>{}));
  }
}
template <class... T>
constexpr std::array<unsigned char, sizeof...(T) + 1> sizes(type_list<T...>) {
  return {0, static_cast<unsigned char>(sizeof(T))...};
}
template <class... T> constexpr int count(type_list<T...>) { return int(sizeof...(T)); }
}  // namespace pixel_list

constexpr int pixel_type_count = pixel_list::count(pixel_types{});
constexpr int scalar_type_count = 10;  // the integers and the reals come first

// The integers and reals: codes 1..10.
using scalar_types = decltype(pixel_list::first<scalar_type_count>(pixel_types{}));

template <class T> struct pixel_code {
  static constexpr int value = pixel_list::position<T>(pixel_types{}) + 1;
  static_assert(value > 0, "not a pixel type");
};

// The list agrees with the codes of the C interface.
static_assert(pixel_code<int8_t>::value == IMG_INT8 && pixel_code<uint8_t>::value == IMG_UINT8 &&
              pixel_code<int16_t>::value == IMG_INT16 && pixel_code<uint16_t>::value == IMG_UINT16 &&
              pixel_code<int32_t>::value == IMG_INT32 && pixel_code<uint32_t>::value == IMG_UINT32 &&
              pixel_code<int64_t>::value == IMG_INT64 && pixel_code<uint64_t>::value == IMG_UINT64 &&
              pixel_code<float>::value == IMG_FLOAT && pixel_code<double>::value == IMG_DOUBLE &&
              pixel_code<cfloat_t>::value == IMG_COMPLEX_FLOAT &&
              pixel_code<cdouble_t>::value == IMG_COMPLEX_DOUBLE &&
              pixel_code<rgb_t>::value == IMG_RGB && pixel_code<rgba_t>::value == IMG_RGBA &&
              pixel_type_count == IMG_RGBA,
              "pixel type list and codes differ");

template <class T> constexpr bool is_complex_pixel =
    std::is_same_v<T, cfloat_t> || std::is_same_v<T, cdouble_t>;
template <class T> constexpr bool is_colour_pixel =
    std::is_same_v<T, rgb_t> || std::is_same_v<T, rgba_t>;

constexpr bool valid_pixel_type(int32_t type) { return type >= 1 && type <= pixel_type_count; }
constexpr bool scalar_pixel_type(int32_t type) { return type >= 1 && type <= scalar_type_count; }

// Bytes per pixel of a valid code, 0 for any other.
constexpr size_t pixel_size(int32_t type) {
  constexpr auto sizes = pixel_list::sizes(pixel_types{});
  return valid_pixel_type(type) ? sizes[size_t(type)] : 0;
}

namespace pixel_list {
template <int Code, class F, class T0, class... T>
decltype(auto) dispatch_from(int32_t type, F &f, type_list<T0, T...>) {
  if constexpr (sizeof...(T) == 0) {
    (void)type;
    return f(type_tag<T0>{});
  } else {
    if (type == Code) return f(type_tag<T0>{});
    return dispatch_from<Code + 1>(type, f, type_list<T...>{});
  }
}
}  // namespace pixel_list

// Calls f(type_tag<T>{}) for the scalar pixel type T of code TYPE (1..10)
// and returns its result; the caller has checked the code (any other code
// takes the last type).  One test per call, so the typed loop inside F
// runs without per-pixel tests.
template <class F>
decltype(auto) dispatch_scalar(int32_t type, F &&f) {
  return pixel_list::dispatch_from<1>(type, f, scalar_types{});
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
