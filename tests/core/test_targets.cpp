// The vector targets of simd/targets.list: the tests' override reaches
// every target this processor runs and none beyond, and RASTIX_SIMD lowers
// the choice of the process (this program also runs with RASTIX_SIMD set
// to each lower target).
#include "target.hpp"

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
  const target best = simd::testing::best();
  for (target t : every_target()) {
    const bool runs = int(t) <= int(best);
    EXPECT_EQ(simd::testing::force(t), runs) << simd::name(t);
    if (runs) {
      EXPECT_EQ(simd::active(), t) << simd::name(t);
    }
  }
  simd::testing::reset();
}

TEST(VectorTargets, TheEnvironmentChoosesAnyTargetUpToTheBest) {
  simd::testing::reset();
  const char *wanted = std::getenv("RASTIX_SIMD");
  if (wanted == nullptr) {
    EXPECT_EQ(simd::active(), simd::testing::best());
    return;
  }
  bool known = false;
  for (target t : every_target()) {
    if (std::strcmp(wanted, simd::name(t)) != 0) continue;
    known = true;
    EXPECT_EQ(simd::active(), int(t) <= int(simd::testing::best()) ? t : simd::testing::best());
  }
  if (!known) {
    EXPECT_EQ(simd::active(), simd::testing::best()) << "RASTIX_SIMD=" << wanted;
  }
}
