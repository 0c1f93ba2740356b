// builtin_support.h -- the small rules every built-in follows, written once:
// the argument count, the interpreter's index rule, the accessors that
// answer for one element or for all, and the mapping of core errno values
// to messages.
//
// Everything here that fails raises an interpreter error, which leaves by a
// non-local jump (see binding.h).
#ifndef RASTIX_BUILTIN_SUPPORT_H
#define RASTIX_BUILTIN_SUPPORT_H

#include "yapi.h"

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace rastix {

static_assert(sizeof(long) == sizeof(int64_t), "Yorick longs are 64-bit here");

inline void wrong_number_of_arguments() { y_error("wrong number of arguments"); }

// Refuses an argument count outside LO .. HI.
inline void check_argc(int argc, int lo, int hi) {
  if (argc < lo || argc > hi) wrong_number_of_arguments();
}
inline void check_argc(int argc, int n) { check_argc(argc, n, n); }

// Interpreter indices count from 1, and 0 or less counts back once from
// the end: with N elements, 0 is the last and -1 the one before.  Also the
// rule of sub-image bounds (0 is the last column or row).
inline int64_t count_back(int64_t i, int64_t n) { return i <= 0 ? i + n : i; }

// The index from 0 of the interpreter index I among N elements; MESSAGE
// when it lies outside 1 .. N once counted back.
inline int64_t element_index(int64_t i, int64_t n, const char *message) {
  i = count_back(i, n);
  if (i < 1 || i > n) y_error(message);
  return i - 1;
}

// An errno value and the message a built-in gives for it.
struct errno_message {
  int code;
  const char *message;
};

// The message of the current errno in TABLE, or OTHERWISE.
template <size_t N>
const char *message_of_errno(const errno_message (&table)[N], const char *otherwise) {
  for (const errno_message &entry : table)
    if (entry.code == errno) return entry.message;
  return otherwise;
}

// Raises the message of the current errno in TABLE, or OTHERWISE.
template <size_t N>
void raise_errno(const errno_message (&table)[N], const char *otherwise) {
  y_error(message_of_errno(table, otherwise));
}

// Keyword arguments (yarg_kw_init, yarg_kw).
// Whether the keyword at KIARG was given; a nil value counts as absent.
inline bool given(int kiarg) { return kiarg >= 0 && !yarg_nil(kiarg); }

// Keyword KIARG as a real, VALUE when absent or nil: an integer or real
// scalar.  Anything else, a NaN, and a value outside [LO, HI] (or equal to
// LO when LO_OPEN) raise MESSAGE.
inline double real_keyword(int kiarg, double value, double lo, bool lo_open, double hi,
                           const char *message) {
  if (given(kiarg)) {
    const int id = yarg_typeid(kiarg);
    if (yarg_rank(kiarg) != 0 || id < Y_CHAR || id > Y_DOUBLE) y_error(message);
    value = ygets_d(kiarg);
  }
  // Tested before any ordered comparison, which would trap on a NaN.
  if (std::isnan(value)) y_error(message);
  if (lo_open ? value <= lo : value < lo) y_error(message);
  if (value > hi) y_error(message);
  return value;
}

// Keyword KIARG as an integer scalar of at least LO.
inline long integer_keyword(int kiarg, long value, long lo, const char *message) {
  if (given(kiarg)) {
    const int id = yarg_typeid(kiarg);
    if (yarg_rank(kiarg) != 0 || id < Y_CHAR || id > Y_LONG) y_error(message);
    value = ygets_l(kiarg);
  }
  if (value < lo) y_error(message);
  return value;
}

// For the core calls that, given the sizes a built-in has checked, can
// refuse only the pixel type (complex and colour images).
inline constexpr errno_message refused_pixel_type[] = {{EINVAL, "bad pixel type"}};

// The error of a core call that failed where its arguments cannot make it
// fail: "bug in FUNCTION()".
inline void internal_error(const char *function) { y_errorq("bug in %s()", function); }

// Raises the message of the current errno in TABLE, or the internal error
// of the core function FUNCTION for an errno the table does not name.
template <size_t N>
void raise_core_error(const errno_message (&table)[N], const char *function) {
  if (const char *message = message_of_errno(table, nullptr)) y_error(message);
  internal_error(function);
}

// A result scalar or vector of longs or doubles.
inline void push_scalar(int64_t v) { ypush_long(v); }
inline void push_scalar(double v) { ypush_double(v); }

template <class V>
V *push_vector(int64_t n) {
  long dims[2] = {1, long(n)};
  if constexpr (std::is_floating_point_v<V>)
    return ypush_d(dims);
  else
    return reinterpret_cast<V *>(ypush_l(dims));
}

// The accessors of an object's elements (segments, chains): with an index
// as second argument, ONE gives that element's value; without, ALL fills a
// vector with every element's value, and no element gives nil.  The object
// is the first argument, fetched by FETCH; INDEX_MESSAGE is raised for an
// index out of range, and FAILED() raises the error of a failure of ALL.
template <class Object, class V, class Failed>
void one_or_all(int argc, Object *(*fetch)(int), int64_t (*number)(const Object *),
                V (*one)(const Object *, int64_t), int (*all)(const Object *, V *, int64_t),
                const char *index_message, Failed failed) {
  check_argc(argc, 1, 2);
  const Object *object = fetch(argc - 1);
  const int64_t n = number(object);
  if (argc == 2) {
    push_scalar(one(object, element_index(ygets_l(0), n, index_message)));
    return;
  }
  if (n < 1) {
    ypush_nil();
    return;
  }
  if (all(object, push_vector<V>(n), n) != 0) failed();
}

}  // namespace rastix

#endif  // RASTIX_BUILTIN_SUPPORT_H
