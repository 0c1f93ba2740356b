// begin_kernels.hpp -- opens the part of a kernel source that is compiled
// for one target.  A source of core/kernels/ includes every other header
// first, then this one, then its kernels inside the anonymous namespace,
// the specialisations of its entry points for simd::this_target, and
// end_kernels.hpp last.
//
// The build compiles each kernel source once per target of the
// architecture, with RASTIX_SIMD_KERNEL_TARGET set to the target's number.
// The instruction set is enabled here, after the headers, for the
// functions defined in between only: inline functions of the headers keep
// the baseline, so the linker can never pick a copy that runs instructions
// the processor lacks.  The kernels' own helpers have internal linkage, so
// the builds of one source never share them either.
#include "target.hpp"

#include <cstring>
#include <type_traits>

// RASTIX_KERNELS_X86: a build for x86-64, whose baseline is SSE2, where
// intrinsics do what the generic vectors do badly.  RASTIX_KERNELS_AVX2:
// the build for AVX2.  Anything else (aarch64 among others) uses the
// generic vectors of the compiler.
#define RASTIX_KERNELS_X86 RASTIX_SIMD_HAVE_AVX2
#define RASTIX_KERNELS_AVX2 (RASTIX_SIMD_KERNEL_TARGET == 1)
#if RASTIX_KERNELS_X86
#include <immintrin.h>
#endif

#ifndef RASTIX_SIMD_KERNEL_TARGET
#error "a kernel source is compiled through the build's per-target sources"
#endif

#if RASTIX_SIMD_KERNEL_TARGET == 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#endif

// Wide vectors never cross a call between targets (the kernels of one
// target call only each other), so the ABI of passing them does not matter.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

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

}  // namespace
}  // namespace rastix::simd
