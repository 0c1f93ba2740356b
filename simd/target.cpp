// target.cpp -- the one processor probe of the vector kernels.
#include "target.hpp"

#include "testing.hpp"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

namespace rastix::simd {
namespace {

target probe() {
#if RASTIX_SIMD_HAVE_AVX2
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return target::avx2;
#endif
  return target::baseline;
}

// The best target of this processor, then the one chosen: an environment
// variable may lower it (never raise it past what the processor runs).
target from_environment(target best) {
  const char *wanted = std::getenv("RASTIX_SIMD");
  if (wanted == nullptr) return best;
  for (target t : {target::baseline, target::avx2})
    if (std::strcmp(wanted, name(t)) == 0 && int(t) <= int(best)) return t;
  return best;
}

struct choice {
  target best, chosen, current;
};

choice &state() {
  static choice c = [] {
    const target best = probe();
    const target chosen = from_environment(best);
    return choice{best, chosen, chosen};
  }();
  return c;
}

}  // namespace

target active() { return state().current; }

const char *name(target t) { return t == target::avx2 ? "avx2" : "baseline"; }

}  // namespace rastix::simd

namespace rastix::test_hooks {

simd::target best_target() { return simd::state().best; }
bool wide_target_available() { return best_target() != simd::target::baseline; }
simd::target baseline_if(bool baseline) {
  return baseline ? simd::target::baseline : simd::active();
}

scoped_target::scoped_target(simd::target t)
    : replaced_(simd::active()), forced_(int(t) <= int(best_target())) {
  if (forced_) simd::state().current = t;
}
scoped_target::~scoped_target() { simd::state().current = replaced_; }

}  // namespace rastix::test_hooks

