// target.hpp -- the vector targets the kernels are built for, the choice
// among them made once per process, and the dispatch to the build of a
// kernel that matches it.
//
// The targets are the rows of simd/targets.list (the build makes
// target_table.hpp from it): each has a name, a CPU test, the compiler
// attribute its kernels are compiled with and a vector width.  Every
// kernel source of core/kernels/ is compiled once per target of the
// architecture, each build defining the entry point of its own target:
// a function template over `target`, explicitly specialised by each build
// (see begin_kernels.hpp), but for the targets where simd/targets.list
// says that the family keeps the build of a lower target.  The rest of the
// core calls it through simd::dispatch, naming its family.
//
// Every target gives the same bits as every other: the kernels do the
// same IEEE operations in the same order on every lane width, and never
// fuse a product and a sum.
#ifndef RASTIX_SIMD_TARGET_HPP
#define RASTIX_SIMD_TARGET_HPP

#include "target_table.hpp"

#include <type_traits>

namespace rastix::simd {

enum class target : int {
#define RASTIX_SIMD_ENUMERATOR(name, number, bytes, cpu_test) name = number,
  RASTIX_SIMD_TARGETS(RASTIX_SIMD_ENUMERATOR)
#undef RASTIX_SIMD_ENUMERATOR
};

// Declares the entry point of a kernel source, specialised once per target.
// GCC gives an explicit specialisation of a template over an enum default
// visibility even under -fvisibility=hidden, which would export these
// internal functions from the plugin and the library.
#define RASTIX_KERNEL_ENTRY __attribute__((visibility("hidden")))

// Bytes of one vector register of the target.
constexpr int vector_bytes(target t) {
#define RASTIX_SIMD_WIDTH(name, number, bytes, cpu_test) \
  if (t == target::name) return bytes;
  RASTIX_SIMD_TARGETS(RASTIX_SIMD_WIDTH)
#undef RASTIX_SIMD_WIDTH
  return 16;
}

// The target the kernels run: the best one this processor has, asked once
// and cached, unless the tests (base/testing.hpp) or the RASTIX_SIMD
// environment variable (a target's name, read at the first call) chose a
// lower one.
target active();

// Its name, as RASTIX_SIMD spells it.
const char *name(target t);

template <target T> using target_tag = std::integral_constant<target, T>;

// The kernel families: one a source core/kernels/FAMILY.cpp.
enum class family : int {
#define RASTIX_SIMD_FAMILY(name) name,
  RASTIX_SIMD_FAMILIES(RASTIX_SIMD_FAMILY)
#undef RASTIX_SIMD_FAMILY
};

// The target whose build of family F runs when target T is chosen: T, or
// the lower target whose build F keeps there (simd/targets.list; an
// architecture may have no such build at all).
constexpr target build_for([[maybe_unused]] family f, target t) {
#define RASTIX_SIMD_KEPT(name, on, lower) \
  if (f == family::name && t == target::on) return target::lower;
  RASTIX_SIMD_KEPT_BUILDS(RASTIX_SIMD_KEPT)
#undef RASTIX_SIMD_KEPT
  return t;
}

// Returns f(target_tag<build_for(Family, active())>{}): F is a generic
// lambda calling the build of a kernel of Family for its target, e.g.
//   simd::dispatch<simd::family::convert>(
//       [=](auto t) { return convert::kernel_for<t.value>(src, dst); })
template <family Family, class F>
decltype(auto) dispatch(F &&f) {
  switch (active()) {
#define RASTIX_SIMD_CASE(name, number, bytes, cpu_test) \
  case target::name:                                    \
    return f(target_tag<build_for(Family, target::name)>{});
    RASTIX_SIMD_TARGETS(RASTIX_SIMD_CASE)
#undef RASTIX_SIMD_CASE
  }
  return f(target_tag<target::baseline>{});
}

}  // namespace rastix::simd

#endif  // RASTIX_SIMD_TARGET_HPP
