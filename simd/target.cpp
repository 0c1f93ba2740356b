// target.cpp -- the one processor probe of the vector kernels.
#include "target.hpp"

#include "testing.hpp"

#include <cstdlib>
#include <cstring>

namespace rastix::simd {
namespace {

// The CPU tests of simd/targets.list: on x86-64 a feature as
// __builtin_cpu_supports spells it (which also asks whether the system
// saves the registers the feature uses).
#if defined(__x86_64__)
#define RASTIX_SIMD_CPU_HAS(feature) (__builtin_cpu_supports(feature) != 0)
#endif

target probe() {
#if defined(__x86_64__)
  __builtin_cpu_init();
#endif
  target best = target::baseline;
#define RASTIX_SIMD_PROBE(name, number, bytes, cpu_test) \
  if (cpu_test) best = target::name;
  RASTIX_SIMD_TARGETS(RASTIX_SIMD_PROBE)
#undef RASTIX_SIMD_PROBE
  return best;
}

// The best target of this processor, then the one chosen: an environment
// variable may lower it (never raise it past what the processor runs).
target from_environment(target best) {
  const char *wanted = std::getenv("RASTIX_SIMD");
  if (wanted == nullptr) return best;
#define RASTIX_SIMD_WANTED(name, number, bytes, cpu_test) \
  if (std::strcmp(wanted, #name) == 0 && number <= int(best)) return target::name;
  RASTIX_SIMD_TARGETS(RASTIX_SIMD_WANTED)
#undef RASTIX_SIMD_WANTED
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

const char *name(target t) {
#define RASTIX_SIMD_NAME(name, number, bytes, cpu_test) \
  if (t == target::name) return #name;
  RASTIX_SIMD_TARGETS(RASTIX_SIMD_NAME)
#undef RASTIX_SIMD_NAME
  return "baseline";
}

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

