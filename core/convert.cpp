// convert.cpp -- img_copy: rectangle copy with conversion between any two of
// the fourteen pixel types.  Each (source, destination) pair has its own row
// loop, instantiated from one template and picked from a 14 x 14 table once
// per call.
#include "pixel.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

namespace rastix {

size_t pixel_size(int32_t type) {
  static const unsigned char sizes[15] = {0, 1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 8, 16, 3, 4};
  return valid_pixel_type(type) ? sizes[type] : 0;
}

namespace {

// The luma of a colour pixel, evaluated in double precision in this exact
// order (red and green products first).
template <class C>
inline double luma(const C &p) {
  return (p.r * 0.2126 + p.g * 0.7152) + p.b * 0.0722;
}

// Truncation toward zero into the signed intermediate I.  A NaN or a value
// outside I's range gives I's most negative value, the one the x86
// conversion instructions give, without the C++ conversion, whose result
// would be undefined there.
template <class I, class R>
inline I truncate_to(R r) {
  constexpr R lowest = R(std::numeric_limits<I>::min());  // -2^31 or -2^63, exact
  return (r >= lowest && r < -lowest) ? I(r) : std::numeric_limits<I>::min();
}

// Real value to an integer destination: truncation toward zero through a
// signed intermediate, then the low bits.  R is float or double, and the
// 2^63 test of IMG_UINT64 is made in R's own precision.
template <class D, class R>
inline D integer_from_real(R r) {
  if constexpr (std::is_same_v<D, uint64_t>) {
    constexpr R two63 = R(9223372036854775808.0);
    if (r >= two63) return uint64_t(truncate_to<int64_t>(r - two63)) | (uint64_t(1) << 63);
    return uint64_t(truncate_to<int64_t>(r));
  } else if constexpr (std::is_same_v<D, int64_t>) {
    return truncate_to<int64_t>(r);
  } else if constexpr (std::is_same_v<D, uint32_t>) {
    return uint32_t(truncate_to<int64_t>(r));
  } else {
    return D(truncate_to<int32_t>(r));
  }
}

// The value a non-colour, non-complex destination D receives from the
// scalar value v (an integer, a real, a complex real part or a luma).
template <class D, class V>
inline D scalar_from_value(V v) {
  if constexpr (std::is_integral_v<D> && std::is_floating_point_v<V>) {
    return integer_from_real<D>(v);
  } else {
    return D(v);  // integer low bits, or nearest real
  }
}

// The single value a pixel gives toward a destination that is not of its
// own class: integers and reals themselves, the real part of a complex, the
// luma of a colour.
template <class S>
inline auto value_of(const S &s) {
  if constexpr (is_complex_pixel<S>) {
    return s.re;
  } else if constexpr (is_colour_pixel<S>) {
    return luma(s);
  } else {
    return s;
  }
}

template <class S, class D>
inline D convert_pixel(const S &s) {
  if constexpr (is_colour_pixel<D>) {
    if constexpr (is_colour_pixel<S>) {
      D d;
      d.r = s.r;
      d.g = s.g;
      d.b = s.b;
      if constexpr (std::is_same_v<D, rgba_t>) {
        if constexpr (std::is_same_v<S, rgba_t>) {
          d.a = s.a;
        } else {
          d.a = 255;
        }
      }
      return d;
    } else {
      const uint8_t g = scalar_from_value<uint8_t>(value_of(s));
      if constexpr (std::is_same_v<D, rgba_t>) {
        return D{g, g, g, 255};
      } else {
        return D{g, g, g};
      }
    }
  } else if constexpr (is_complex_pixel<D>) {
    using component = decltype(D::re);
    if constexpr (is_complex_pixel<S>) {
      return D{component(s.re), component(s.im)};
    } else {
      return D{scalar_from_value<component>(value_of(s)), component(0)};
    }
  } else {
    return scalar_from_value<D>(value_of(s));
  }
}

using copy_fn = void (*)(int64_t width, int64_t height, const void *src,
                         int64_t src_stride, void *dst, int64_t dst_stride);

template <class S, class D>
void copy_rows(int64_t width, int64_t height, const void *src_data, int64_t src_stride,
               void *dst_data, int64_t dst_stride) {
  const S *src = static_cast<const S *>(src_data);
  D *dst = static_cast<D *>(dst_data);
  for (int64_t y = 0; y < height; ++y, src += src_stride, dst += dst_stride) {
    if constexpr (std::is_same_v<S, D>) {
      std::memcpy(dst, src, size_t(width) * sizeof(S));
    } else {
      for (int64_t x = 0; x < width; ++x) dst[x] = convert_pixel<S, D>(src[x]);
    }
  }
}

template <class S, class... D>
constexpr std::array<copy_fn, 14> copy_row_table(type_list<D...>) {
  return {&copy_rows<S, D>...};
}

template <class... S>
constexpr std::array<std::array<copy_fn, 14>, 14> copy_table(type_list<S...>) {
  return {copy_row_table<S>(pixel_types{})...};
}

constexpr auto kCopy = copy_table(pixel_types{});

}  // namespace
}  // namespace rastix

using namespace rastix;

extern "C" int img_copy(int64_t width, int64_t height, const void *src, int32_t src_type,
                        int64_t src_offset, int64_t src_stride, void *dst, int32_t dst_type,
                        int64_t dst_offset, int64_t dst_stride) {
  if (dst == nullptr || src == nullptr) {
    errno = EFAULT;
    return -1;
  }
  if (height <= 0 || width <= 0 || dst_stride < width || src_stride < width ||
      !valid_pixel_type(src_type) || !valid_pixel_type(dst_type)) {
    errno = EINVAL;
    return -1;
  }
  fp_trap_guard guard;
  const auto *src_first = static_cast<const unsigned char *>(src) + src_offset * pixel_size(src_type);
  auto *dst_first = static_cast<unsigned char *>(dst) + dst_offset * pixel_size(dst_type);
  kCopy[src_type - 1][dst_type - 1](width, height, src_first, src_stride, dst_first, dst_stride);
  return 0;
}
