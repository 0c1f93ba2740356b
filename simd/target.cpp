// target.cpp -- the one processor probe of the vector kernels.
#include "target.hpp"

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

namespace testing {
bool force(target t) {
  if (int(t) > int(state().best)) return false;
  state().current = t;
  return true;
}
void reset() { state().current = state().chosen; }
target best() { return state().best; }
}  // namespace testing

}  // namespace rastix::simd
