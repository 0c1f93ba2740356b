// begin_kernels.hpp -- opens the part of a kernel source that is compiled
// for one target.  A source of core/kernels/ includes every other header
// first, then this one, then its kernels inside the anonymous namespace,
// the specialisation of its entry point `kernel_for` for
// simd::this_target (a table made by simd::table_by_type, indexed by pixel
// type code), and end_kernels.hpp last.
//
// The build compiles each kernel source once per target of the
// architecture (simd/targets.list), but for the targets where a "keep"
// line gives its family a lower target's build, with
// RASTIX_SIMD_KERNEL_TARGET set to the target's number and
// RASTIX_SIMD_KERNEL_ATTRIBUTE to its compiler attribute.
// The instruction set is enabled here, after the headers, for the
// functions defined in between only: inline functions of the headers keep
// the baseline, so the linker can never pick a copy that runs instructions
// the processor lacks.  The kernels' own helpers have internal linkage, so
// the builds of one source never share them either.
#include "pixel.hpp"
#include "target.hpp"

#include <array>
#include <cstring>
#include <type_traits>

#ifndef RASTIX_SIMD_KERNEL_TARGET
#error "a kernel source is compiled through the build's per-target sources"
#endif

// RASTIX_KERNELS_X86: a build for x86-64, whose baseline is SSE2, where
// intrinsics do what the generic vectors do badly; the intrinsics of a
// wider target are used under RASTIX_SIMD_HAS_<NAME> (target_table.hpp).
// Anything else (aarch64 among others) uses the generic vectors of the
// compiler.
#if defined(__x86_64__)
#define RASTIX_KERNELS_X86 1
// GCC 12 takes the undefined pass-through operand of many AVX-512
// intrinsics for an uninitialised variable: a false warning, located in the
// compiler's own header, so silenced for that header alone.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#else
#define RASTIX_KERNELS_X86 0
#endif

// Every target but the baseline switches its instruction set on with the
// compiler attribute of its row of simd/targets.list.
#define RASTIX_KERNELS_PRAGMA(text) _Pragma(#text)
#if RASTIX_SIMD_KERNEL_TARGET > 0
#if defined(__clang__)
#define RASTIX_KERNELS_TARGET_PUSH(features) \
  RASTIX_KERNELS_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#else
#define RASTIX_KERNELS_TARGET_PUSH(features) \
  RASTIX_KERNELS_PRAGMA(GCC push_options) RASTIX_KERNELS_PRAGMA(GCC target(features))
#endif
RASTIX_KERNELS_TARGET_PUSH(RASTIX_SIMD_KERNEL_ATTRIBUTE)
#endif

namespace rastix::simd {
namespace {

constexpr target this_target = target(RASTIX_SIMD_KERNEL_TARGET);
// Bytes of a vector of this target.
constexpr int bytes = vector_bytes(this_target);

template <class E, int N> struct vector_of {
  typedef E type __attribute__((vector_size(N * sizeof(E))));
};
// N lanes of E (by default as many as fill one vector of this target).
template <class E, int N = bytes / int(sizeof(E))>
using vec = typename vector_of<E, N>::type;


template <class V>
__attribute__((always_inline)) inline V load(const void *p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// Every lane of V set to E (of V's element type).
template <class V, class E>
__attribute__((always_inline)) inline V splat(E e) {
  V v;
  for (int k = 0; k < int(sizeof(V) / sizeof(E)); ++k) v[k] = e;
  return v;
}

template <class V>
__attribute__((always_inline)) inline void store(void *p, const V &v) {
  std::memcpy(p, &v, sizeof v);
}

// The table of a kernel entry point: MAKE(type_tag<T>{}) for every type T
// of the list, in order, so that pixel type code C picks element C - 1.
template <class Make, class T0, class... T>
constexpr auto table_by_type(type_list<T0, T...>, Make make) {
  return std::array<decltype(make(type_tag<T0>{})), 1 + sizeof...(T)>{make(type_tag<T0>{}),
                                                                        make(type_tag<T>{})...};
}

}  // namespace
}  // namespace rastix::simd
