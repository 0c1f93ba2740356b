// The allocation-failure sweep and the injector it drives: a call that
// makes three allocations is swept through each of them.
#include "alloc_sweep.hpp"

#include <cstdlib>

using namespace rastix;

namespace {

// Three blocks, all released again when any allocation fails.
void **three_blocks() {
  void **blocks = static_cast<void **>(mem_calloc(2, sizeof(void *)));
  if (blocks == nullptr) return nullptr;
  blocks[0] = mem_malloc(16);
  if (blocks[0] == nullptr) {
    mem_free(blocks);
    return nullptr;
  }
  void *grown = mem_realloc(blocks[0], 64);
  if (grown == nullptr) {  // the old block stays allocated
    mem_free(blocks[0]);
    mem_free(blocks);
    return nullptr;
  }
  blocks[0] = grown;
  blocks[1] = mem_malloc(8);
  if (blocks[1] == nullptr) {
    mem_free(blocks[0]);
    mem_free(blocks);
    return nullptr;
  }
  return blocks;
}

void release(void **blocks) {
  mem_free(blocks[0]);
  mem_free(blocks[1]);
  mem_free(blocks);
}

}  // namespace

TEST(AllocSweep, GoesThroughEveryAllocationOnce) {
  int failures_checked = 0;
  const long sites = alloc_sweep::sweep_allocations(
      three_blocks, [](void **r) { return r == nullptr; }, release,
      [&] { ++failures_checked; });
  EXPECT_EQ(sites, 4);
  EXPECT_EQ(failures_checked, 4);
}

TEST(AllocSweep, InjectorFailsOnlyTheChosenAllocation) {
  test_hooks::scoped_allocation_failure fail(2);
  void *a = mem_malloc(1);
  errno = 0;
  void *b = mem_malloc(1);
  EXPECT_EQ(errno, ENOMEM);
  void *c = mem_malloc(1);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(fail.allocations_made(), 3);
  mem_free(a);
  mem_free(c);
}
