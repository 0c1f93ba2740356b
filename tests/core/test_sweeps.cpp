// Allocation-failure sweeps of every core function that allocates: each
// allocation of a successful call is made to fail in turn, and the call
// must then fail with ENOMEM, free what it had (LeakSanitizer checks that
// under the sanitizers), and leave the constructors' scratch stack empty.
#include "alloc_sweep.hpp"
#include "rastix.h"
#include "scratch_stack.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace rastix;
using alloc_sweep::sweep_allocations;

namespace {

// A text-like image: a row of equal blobs, which gives chains.
std::vector<uint8_t> text_image(int64_t w, int64_t h) {
  std::vector<uint8_t> image(size_t(w * h), 0);
  for (int64_t x0 = 2; x0 + 4 < w; x0 += 7)
    for (int64_t y = 3; y < 11 && y < h; ++y)
      for (int64_t x = x0; x < x0 + 4; ++x) image[size_t(y * w + x)] = 200;
  return image;
}

void expect_scratch_empty() {
  EXPECT_TRUE(stack == nullptr || itemstack_get_number(stack) == 0);
}

long total_sites = 0;

void report(const char *what, long sites) {
  total_sites += sites;
  std::printf("[ sweep    ] %s: %ld allocations swept\n", what, sites);
  EXPECT_GT(sites, 0) << what << " allocates nothing to sweep";
}

}  // namespace

TEST(AllocationSweep, ItemPool) {
  report("itempool_new", sweep_allocations([] { return itempool_new(24, 4); },
                                           [](itempool_t *p) { return p == nullptr; },
                                           itempool_destroy));
  // Taking an item beyond the first block allocates a new block.
  itempool_t *pool = itempool_new(8, 1);
  ASSERT_NE(pool, nullptr);
  ASSERT_NE(itempool_new_item(pool), nullptr);  // the first block's only item
  report("itempool_new_item", sweep_allocations([&] { return itempool_new_item(pool); },
                                                [](void *item) { return item == nullptr; },
                                                [](void *) {}));
  itempool_destroy(pool);
}

TEST(AllocationSweep, ItemStack) {
  report("itemstack_new", sweep_allocations([] { return itemstack_new(0); },
                                            [](itemstack_t *s) { return s == nullptr; },
                                            itemstack_destroy));
  itemstack_t *s = itemstack_new(0);
  ASSERT_NE(s, nullptr);
  // A push onto a full stack grows it; a failed growth keeps the stack.
  for (int k = 0; k < 10; ++k) {
    const int64_t number = itemstack_get_number(s), size = itemstack_get_size(s);
    const long sites = sweep_allocations([&] { return itemstack_push(s, s, nullptr); },
                                         [](int rc) { return rc != 0; }, [](int) {},
                                         [&] {
                                           EXPECT_EQ(itemstack_get_number(s), number);
                                           EXPECT_EQ(itemstack_get_size(s), size);
                                         });
    if (k == 0) report("itemstack_push (growth)", sites);
  }
  // On a full stack, the block and then the growth fail in turn; a failed
  // push frees the block it had allocated.
  while (itemstack_get_number(s) < itemstack_get_size(s)) ASSERT_EQ(itemstack_push(s, s, nullptr), 0);
  report("itemstack_push_dynamic",
         sweep_allocations([&] { return itemstack_push_dynamic(s, 64, 1); },
                           [](void *b) { return b == nullptr; }, [](void *) {}));
  itemstack_destroy(s);  // frees the dynamic blocks
}

TEST(AllocationSweep, ItemStackWithoutItsArray) {
  // The array of a new stack may fail alone: the stack is still made, with
  // capacity 0, and grows on its first push.
  itemstack_t *s;
  {
    test_hooks::scoped_allocation_failure fail(2);
    s = itemstack_new(4);
  }
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(itemstack_get_size(s), 0);
  EXPECT_EQ(itemstack_push(s, s, nullptr), 0);
  EXPECT_EQ(itemstack_get_size(s), 4);
  itemstack_destroy(s);
  EXPECT_TRUE(alloc_sweep::no_leak());
}

TEST(AllocationSweep, Segmentation) {
  const int64_t w = 40, h = 14;
  const std::vector<uint8_t> image = text_image(w, h);
  report("img_segmentation_new",
         sweep_allocations(
             [&] { return img_segmentation_new(image.data(), IMG_UINT8, 0, w, h, w, 0.0); },
             [](img_segmentation_t *s) { return s == nullptr; }, img_segmentation_unlink,
             expect_scratch_empty));
  img_segmentation_t *seg = img_segmentation_new(image.data(), IMG_UINT8, 0, w, h, w, 0.0);
  ASSERT_NE(seg, nullptr);
  const int64_t index[3] = {2, 0, 2};
  report("img_segmentation_select",
         sweep_allocations([&] { return img_segmentation_select(seg, index, 3); },
                           [](img_segmentation_t *s) { return s == nullptr; },
                           img_segmentation_unlink));
  img_segmentation_unlink(seg);
}

TEST(AllocationSweep, ChainPool) {
  const int64_t w = 48, h = 14;
  const std::vector<uint8_t> image = text_image(w, h);
  img_segmentation_t *seg = img_segmentation_new(image.data(), IMG_UINT8, 0, w, h, w, 0.0);
  ASSERT_NE(seg, nullptr);
  img_segmentation_link(seg);
  report("img_chainpool_new",
         sweep_allocations(
             [&] { return img_chainpool_new(seg, 3, 10, 2, 0.05, 0.4, 2.5, 0.3, 2, 0.05, 0.05); },
             [](img_chainpool_t *p) { return p == nullptr; }, img_chainpool_destroy, [&] {
               expect_scratch_empty();
               EXPECT_EQ(img_segmentation_get_nrefs(seg), 1);  // no reference left behind
             }));
  EXPECT_EQ(img_segmentation_get_nrefs(seg), 1);
  img_segmentation_unlink(seg);
  std::printf("[ sweep    ] %ld allocations swept in all\n", total_sites);
}
