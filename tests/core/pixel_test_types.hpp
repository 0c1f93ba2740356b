// pixel_test_types.hpp -- the pixel types as GoogleTest type lists, made
// from the one list of base/pixel.hpp, for typed test suites.
#ifndef RASTIX_TESTS_PIXEL_TEST_TYPES_HPP
#define RASTIX_TESTS_PIXEL_TEST_TYPES_HPP

#include "pixel.hpp"

#include <gtest/gtest.h>

namespace rastix {

template <class List> struct gtest_types;
template <class... T> struct gtest_types<type_list<T...>> {
  using type = ::testing::Types<T...>;
};

// The integers and reals, IMG_INT8 .. IMG_DOUBLE: the types every
// scalar kernel takes.
using scalar_test_types = gtest_types<scalar_types>::type;

}  // namespace rastix

#endif  // RASTIX_TESTS_PIXEL_TEST_TYPES_HPP
