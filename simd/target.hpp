// target.hpp -- the instruction sets the vector kernels are built for, the
// choice among them made once per process, and the dispatch to the build
// of a kernel that matches it.
//
// Every kernel source of core/kernels/ is compiled once per target of the
// architecture (see simd/kernels.hpp), each build defining the entry
// points of its own target: a function template over `target`, explicitly
// specialised by each build.  The rest of the core calls them through
// simd::dispatch, the only place that knows which targets exist.
//
//   target::baseline  what every processor of the architecture has: SSE2
//                     on x86-64, Advanced SIMD (NEON) on aarch64, 16-byte
//                     vectors in general (the compiler splits them where
//                     the processor has none);
//   target::avx2      x86-64 processors with AVX2 (32-byte vectors).  Never
//                     with FMA: products and sums stay separately rounded.
//
// Every target gives the same bits as every other: the kernels do the
// same IEEE operations in the same order on every lane width.
#ifndef RASTIX_SIMD_TARGET_HPP
#define RASTIX_SIMD_TARGET_HPP

#include <type_traits>

namespace rastix::simd {

enum class target : int { baseline = 0, avx2 = 1 };

// Declares the entry point of a kernel source, specialised once per target.
// GCC gives an explicit specialisation of a template over an enum default
// visibility even under -fvisibility=hidden, which would export these
// internal functions from the plugin and the library.
#define RASTIX_KERNEL_ENTRY __attribute__((visibility("hidden")))

#if defined(__x86_64__) || defined(__i386__)
#define RASTIX_SIMD_HAVE_AVX2 1
#else
#define RASTIX_SIMD_HAVE_AVX2 0
#endif

// Bytes of one vector register of the target.
constexpr int vector_bytes(target t) { return t == target::avx2 ? 32 : 16; }

// The target the kernels run: the best one this processor has, asked once
// and cached, unless the tests (base/testing.hpp) or the RASTIX_SIMD
// environment variable ("baseline" or "avx2", read at the first call)
// chose a lower one.
target active();

// Its name, as RASTIX_SIMD spells it.
const char *name(target t);

template <target T> using target_tag = std::integral_constant<target, T>;

// Returns f(target_tag<active()>{}): F is a generic lambda calling the
// build of a kernel for its target, e.g.
//   simd::dispatch([](auto t) { return kernels::copy_loops<t.value>(); })
template <class F>
decltype(auto) dispatch(F &&f) {
#if RASTIX_SIMD_HAVE_AVX2
  if (active() == target::avx2) return f(target_tag<target::avx2>{});
#endif
  return f(target_tag<target::baseline>{});
}

}  // namespace rastix::simd

#endif  // RASTIX_SIMD_TARGET_HPP
