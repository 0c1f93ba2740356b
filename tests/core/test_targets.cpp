// The vector targets of simd/targets.list: the tests' override reaches
// every target this processor runs and none beyond, and RASTIX_SIMD lowers
// the choice of the process (this program also runs with RASTIX_SIMD set
// to each lower target).
#include "target.hpp"
#include "testing.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace rastix;
using simd::target;

namespace {

std::vector<target> every_target() {
  return {
#define RASTIX_TEST_TARGET(name, number, bytes, cpu_test) target::name,
      RASTIX_SIMD_TARGETS(RASTIX_TEST_TARGET)
#undef RASTIX_TEST_TARGET
  };
}

}  // namespace

TEST(VectorTargets, TheOverrideForcesEveryTargetTheProcessorRunsAndNoOther) {
  const target best = test_hooks::best_target(), chosen = simd::active();
  for (target t : every_target()) {
    const bool runs = int(t) <= int(best);
    test_hooks::scoped_target forced(t);
    EXPECT_EQ(forced.forced(), runs) << simd::name(t);
    EXPECT_EQ(simd::active(), runs ? t : chosen) << simd::name(t);
  }
  EXPECT_EQ(simd::active(), chosen);
}

TEST(VectorTargets, TheEnvironmentChoosesAnyTargetUpToTheBest) {
  const target best = test_hooks::best_target();
  const char *wanted = std::getenv("RASTIX_SIMD");
  if (wanted == nullptr) {
    EXPECT_EQ(simd::active(), best);
    return;
  }
  bool known = false;
  for (target t : every_target()) {
    if (std::strcmp(wanted, simd::name(t)) != 0) continue;
    known = true;
    EXPECT_EQ(simd::active(), int(t) <= int(best) ? t : best);
  }
  if (!known) {
    EXPECT_EQ(simd::active(), best) << "RASTIX_SIMD=" << wanted;
  }
}
