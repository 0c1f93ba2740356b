// Item pool and item stack: block layout and hand-out order, growth, the
// drop and swap rules, the dump format, and every allocation failure.
#include "rastix.h"

#include "testing.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace rastix;

namespace {

// Destroy functions that record the order in which they run.
std::vector<intptr_t> destroyed;
void record_a(void *data) { destroyed.push_back(reinterpret_cast<intptr_t>(data)); }
// The minus sign shows which function ran: tag(2) destroyed by record_b is logged as -2, by
// record_a as 2.
void record_b(void *data) { destroyed.push_back(-reinterpret_cast<intptr_t>(data)); }

// The result is a number carried in a pointer and points at no object, so never pair it with a
// destroy function that touches memory, such as free.
void *tag(intptr_t n) { return reinterpret_cast<void *>(n); }

// Tag 1 ends at the bottom and tag n on top, so a full drop logs n first and 1 last. The caller
// must destroy the stack.
itemstack_t *stack_of(int n, void (*destroy)(void *) = record_a) {
  itemstack_t *s = itemstack_new(0);
  for (int i = 1; i <= n; ++i) EXPECT_EQ(itemstack_push(s, tag(i), destroy), 0);
  return s;
}

std::string dump_of(const itemstack_t *s, int64_t count) {
  FILE *f = tmpfile();
  itemstack_dump(s, count, f);
  // The position after the dump is the number of bytes written, so it has to be read before rewind
  // sets it back to 0.
  std::string text(size_t(ftell(f)), '\0');
  rewind(f);
  if (!text.empty()) {
    EXPECT_EQ(fread(&text[0], 1, text.size(), f), text.size());
  }
  fclose(f);
  return text;
}

}  // namespace

TEST(ItemPool, StrideIsSizeRoundedToEightBytes) {
  // Rounding up gives (size + 7) / 8 * 8: 9 becomes 16 and 25 becomes 32, while 8 and 24 stay.
  // Three items per block keep all three hand-outs below inside the first block, where the
  // distances are meaningful.
  struct { uint64_t size, stride; } cases[] = {{1, 8}, {8, 8}, {9, 16}, {24, 24}, {25, 32}};
  for (const auto &c : cases) {
    itempool_t *pool = itempool_new(c.size, 3);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(itempool_get_size(pool), c.size);
    EXPECT_EQ(itempool_get_number(pool), 3u);
    char *a = static_cast<char *>(itempool_new_item(pool));
    char *b = static_cast<char *>(itempool_new_item(pool));
    char *c3 = static_cast<char *>(itempool_new_item(pool));
    EXPECT_EQ(b - a, ptrdiff_t(c.stride));  // first block: increasing addresses
    EXPECT_EQ(c3 - b, ptrdiff_t(c.stride));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    EXPECT_EQ(a, reinterpret_cast<char *>(pool) + 32);  // right behind the header
    itempool_destroy(pool);
  }
}

TEST(ItemPool, BadArgumentsAndNullPool) {
  errno = 0;
  EXPECT_EQ(itempool_new(0, 4), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(itempool_new(4, 0), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(itempool_new_item(nullptr), nullptr);
  EXPECT_EQ(errno, EFAULT);
  // One reset serves the five calls below: on a null pool the getters answer 0 and the others do
  // nothing, and none of them may touch errno.
  errno = 0;
  EXPECT_EQ(itempool_get_size(nullptr), 0u);
  EXPECT_EQ(itempool_get_number(nullptr), 0u);
  itempool_set_number(nullptr, 5);
  itempool_free_item(nullptr, nullptr);
  itempool_destroy(nullptr);
  EXPECT_EQ(errno, 0);
}

TEST(ItemPool, NewBlockWhenEmptyAndLastInFirstOut) {
  // With one item per block, the first hand-out already empties the free list, so the next one has
  // to allocate.
  itempool_t *pool = itempool_new(16, 1);
  void *first = itempool_new_item(pool);
  EXPECT_EQ(pool->free_list, nullptr);
  // The first block lies in the same allocation as the pool header, so it is not linked here; only
  // blocks added later are.
  EXPECT_EQ(pool->blocks, nullptr);
  void *second;
  {
    // Without an argument the hook makes nothing fail here and serves to count the allocations
    // within its scope.
    test_hooks::scoped_allocation_failure counter;
    second = itempool_new_item(pool);  // a block of one item
    EXPECT_EQ(counter.allocations_made(), 1);
  }
  ASSERT_NE(second, nullptr);
  // An added block starts with one pointer, and its first item follows directly.
  EXPECT_EQ(static_cast<char *>(second), static_cast<char *>(pool->blocks) + sizeof(void *));
  itempool_set_number(pool, 0);  // ignored
  EXPECT_EQ(itempool_get_number(pool), 1u);
  // The new number applies to blocks allocated from now on. No item is free at this point, so the
  // next hand-out shows it at once.
  itempool_set_number(pool, 3);
  char *a = static_cast<char *>(itempool_new_item(pool));  // a block of three
  char *b = static_cast<char *>(itempool_new_item(pool));
  EXPECT_EQ(b - a, 16);
  itempool_free_item(pool, first);
  // The free list now reads a, first, then the unused third item of the newest block, so the two
  // requests below need no allocation.
  itempool_free_item(pool, a);
  {
    test_hooks::scoped_allocation_failure counter;
    EXPECT_EQ(itempool_new_item(pool), a);  // given back last, handed out first
    EXPECT_EQ(itempool_new_item(pool), first);
    EXPECT_EQ(counter.allocations_made(), 0);
  }
  itempool_destroy(pool);  // three blocks, items in use or not
}

TEST(ItemPool, AllocationFailures) {
  {
    // The argument selects the allocation that fails, counted from 1 within the scope.
    test_hooks::scoped_allocation_failure fail(1);
    EXPECT_EQ(itempool_new(8, 4), nullptr);
    EXPECT_EQ(errno, ENOMEM);
  }
  itempool_t *pool = itempool_new(8, 1);
  // Uses up the single item, so that the next request must allocate a block and meets the failure.
  void *only = itempool_new_item(pool);
  {
    test_hooks::scoped_allocation_failure fail(1);
    errno = 0;
    EXPECT_EQ(itempool_new_item(pool), nullptr);
    EXPECT_EQ(errno, ENOMEM);
  }
  EXPECT_EQ(pool->blocks, nullptr);  // unchanged
  EXPECT_EQ(pool->free_list, nullptr);
  // The hook has gone out of scope, so this shows that a failed growth leaves the pool usable.
  EXPECT_NE(itempool_new_item(pool), nullptr);
  (void)only;
  itempool_destroy(pool);
}

TEST(ItemStack, GrowthSequence) {
  itemstack_t *s = itemstack_new(0);
  EXPECT_EQ(s->items, nullptr);
  EXPECT_EQ(itemstack_get_size(s), 0);
  std::vector<int64_t> sizes;
  // 127 pushes fill the last capacity exactly; one more would start another growth.
  for (int i = 0; i < 127; ++i) {
    ASSERT_EQ(itemstack_push(s, tag(i), nullptr), 0);
    if (sizes.empty() || sizes.back() != s->size) sizes.push_back(s->size);
  }
  // Each capacity is (7 * old + 20) / 5 in integer division: 0 gives 4, 4 gives 48 / 5 = 9, 9
  // gives 83 / 5 = 16.
  EXPECT_EQ(sizes, (std::vector<int64_t>{4, 9, 16, 26, 40, 60, 88, 127}));
  EXPECT_EQ(itemstack_get_number(s), 127);
  itemstack_destroy(s);
  s = itemstack_new(3);
  EXPECT_EQ(itemstack_get_size(s), 3);
  for (int i = 0; i < 4; ++i) itemstack_push(s, nullptr, nullptr);
  // The same rule applies from a chosen start: 41 / 5 = 8, reached by the fourth push.
  EXPECT_EQ(itemstack_get_size(s), (7 * 3 + 20) / 5);
  itemstack_destroy(s);
}

TEST(ItemStack, NullStack) {
  errno = 0;
  EXPECT_EQ(itemstack_get_number(nullptr), 0);
  EXPECT_EQ(errno, EFAULT);
  errno = 0;
  EXPECT_EQ(itemstack_get_size(nullptr), 0);
  EXPECT_EQ(errno, EFAULT);
  errno = 0;
  EXPECT_EQ(itemstack_push(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(errno, EFAULT);
  itemstack_item_t item;
  errno = 0;
  EXPECT_EQ(itemstack_pop(nullptr, &item), -1);
  EXPECT_EQ(errno, EFAULT);
  errno = 0;
  EXPECT_EQ(itemstack_peek(nullptr, 0, &item), -1);
  EXPECT_EQ(errno, EFAULT);
  errno = 0;
  // A null stack is reported as EINVAL here, unlike in push, pop and peek, which give EFAULT.
  EXPECT_EQ(itemstack_swap(nullptr, 0, 0), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(itemstack_push_dynamic(nullptr, 8, 0), nullptr);  // block freed again
  EXPECT_EQ(errno, EFAULT);
  itemstack_drop(nullptr, -1);
  itemstack_destroy(nullptr);
  itemstack_dump(nullptr, -1, nullptr);
}

// A count of -1 means the whole stack, other negative counts and 0 remove nothing, and a count
// above the number of entries is cut to it, as 7 is to 5.
TEST(ItemStack, DropCounts) {
  struct { int64_t count; std::vector<intptr_t> gone; int64_t left; } cases[] = {
      {-1, {5, 4, 3, 2, 1}, 0}, {2, {5, 4}, 3}, {0, {}, 5},
      {-2, {}, 5},              {7, {5, 4, 3, 2, 1}, 0}, {5, {5, 4, 3, 2, 1}, 0}};
  for (const auto &c : cases) {
    itemstack_t *s = stack_of(5);
    destroyed.clear();
    itemstack_drop(s, c.count);
    EXPECT_EQ(destroyed, c.gone) << "count " << c.count;
    EXPECT_EQ(itemstack_get_number(s), c.left);
    // Cleared again so that the last check counts only what itemstack_destroy removes: after a
    // drop of 2 from 5, that is 3.
    destroyed.clear();
    itemstack_destroy(s);
    EXPECT_EQ(destroyed.size(), size_t(c.left));
  }
  itemstack_t *s = itemstack_new(0);
  itemstack_drop(s, -1);  // empty: nothing
  itemstack_push(s, tag(1), record_a);
  itemstack_push(s, tag(2), nullptr);  // not owned: removed silently
  destroyed.clear();
  itemstack_drop(s, -1);
  EXPECT_EQ(destroyed, (std::vector<intptr_t>{1}));
  itemstack_destroy(s);
}

namespace {
// A destroy function that looks at the stack while it runs: the entry it
// destroys has already left.
itemstack_t *observed = nullptr;
std::vector<int64_t> numbers_seen;
// A destroy function receives only the data pointer, so the stack is reached through the global,
// which must be set before an entry with this function is destroyed.
void observe(void *) { numbers_seen.push_back(observed->number); }
}  // namespace

TEST(ItemStack, EntryLeavesBeforeItsDestroyRuns) {
  observed = stack_of(0);
  for (int i = 0; i < 3; ++i) itemstack_push(observed, nullptr, observe);
  numbers_seen.clear();
  itemstack_destroy(observed);
  // The number is lowered before each call, so the first of three entries sees 2. The stack itself
  // must stay readable until the last call returns.
  EXPECT_EQ(numbers_seen, (std::vector<int64_t>{2, 1, 0}));
}

TEST(ItemStack, PopAndPeek) {
  itemstack_t *s = stack_of(3);
  itemstack_item_t item;
  EXPECT_EQ(itemstack_peek(s, 0, &item), 0);
  EXPECT_EQ(item.data, tag(3));
  EXPECT_EQ(itemstack_peek(s, 2, &item), 0);
  EXPECT_EQ(item.data, tag(1));
  EXPECT_EQ(item.destroy, record_a);
  // Depth counts from the top, so with three entries 0 to 2 are valid, and -1 and 3 lie just
  // outside.
  for (int64_t depth : {-1, 3}) {
    // Filled with non-null values first, so the null checks prove that a failed peek clears the
    // item.
    item = {tag(9), record_b};
    errno = 0;
    EXPECT_EQ(itemstack_peek(s, depth, &item), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(item.data, nullptr);
    EXPECT_EQ(item.destroy, nullptr);
  }
  errno = 0;
  EXPECT_EQ(itemstack_peek(s, 0, nullptr), -1);
  EXPECT_EQ(errno, EFAULT);
  destroyed.clear();
  for (intptr_t want = 3; want >= 1; --want) {
    EXPECT_EQ(itemstack_pop(s, &item), 0);
    EXPECT_EQ(item.data, tag(want));
    EXPECT_EQ(item.destroy, record_a);
  }
  EXPECT_TRUE(destroyed.empty());  // the caller owns popped data
  item = {tag(9), record_b};
  errno = 0;
  EXPECT_EQ(itemstack_pop(s, &item), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(item.data, nullptr);
  EXPECT_EQ(item.destroy, nullptr);
  errno = 0;
  // The stack is empty as well, yet the result is EFAULT and not EINVAL: the null item pointer
  // takes precedence.
  EXPECT_EQ(itemstack_pop(s, nullptr), -1);
  EXPECT_EQ(errno, EFAULT);
  itemstack_destroy(s);
}

// Swap counts from the top but items[] from the bottom: with three entries, depth 0 is items[2].
// From bottom to top the tags go from 1, 2, 3 to 3, 2, 1 and then to 3, 1, 2.
TEST(ItemStack, Swap) {
  itemstack_t *s = itemstack_new(0);
  itemstack_push(s, tag(1), record_a);
  itemstack_push(s, tag(2), record_b);
  itemstack_push(s, tag(3), record_a);
  EXPECT_EQ(itemstack_swap(s, 0, 2), 0);  // same destroy: data only
  EXPECT_EQ(s->items[0].data, tag(3));
  EXPECT_EQ(s->items[2].data, tag(1));
  EXPECT_EQ(itemstack_swap(s, 1, 0), 0);  // different: both fields
  EXPECT_EQ(s->items[2].data, tag(2));
  EXPECT_EQ(s->items[2].destroy, record_b);
  EXPECT_EQ(s->items[1].data, tag(1));
  EXPECT_EQ(s->items[1].destroy, record_a);
  EXPECT_EQ(itemstack_swap(s, 1, 1), 0);
  // Valid positions are 0 to 2. The pair 3, 3 shows that equal positions are still range-checked,
  // although swapping an entry with itself succeeds.
  for (auto jk : {std::pair<int64_t, int64_t>{-1, 0}, {0, 3}, {3, 3}}) {
    errno = 0;
    EXPECT_EQ(itemstack_swap(s, jk.first, jk.second), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  destroyed.clear();
  itemstack_destroy(s);
  // Top to bottom: tag 2 kept record_b through the swaps and logs -2, then 1 and 3 follow. The
  // rejected swaps changed nothing.
  EXPECT_EQ(destroyed, (std::vector<intptr_t>{-2, 1, 3}));
}

TEST(ItemStack, PushDynamic) {
  itemstack_t *s = itemstack_new(0);
  errno = 0;
  EXPECT_EQ(itemstack_push_dynamic(s, 0, 1), nullptr);
  EXPECT_EQ(errno, EINVAL);
  // A last argument of 1 asks for a zeroed block; with 0, as further down, the contents are not
  // checked.
  auto *block = static_cast<unsigned char *>(itemstack_push_dynamic(s, 100, 1));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], 0);
  EXPECT_EQ(s->items[0].destroy, static_cast<void (*)(void *)>(std::free));
  EXPECT_NE(itemstack_push_dynamic(s, 10, 0), nullptr);
  itemstack_destroy(s);  // frees both blocks
}

TEST(ItemStack, AllocationFailures) {
  {
    test_hooks::scoped_allocation_failure fail(1);
    errno = 0;
    EXPECT_EQ(itemstack_new(4), nullptr);
    EXPECT_EQ(errno, ENOMEM);
  }
  itemstack_t *s;
  {
    test_hooks::scoped_allocation_failure fail(2);  // the array: still a stack, capacity 0
    s = itemstack_new(4);
  }
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(itemstack_get_size(s), 0);
  EXPECT_EQ(s->items, nullptr);
  // The first push grows the capacity from 0 to 4 and the fourth fills it, so the next push has to
  // grow the array.
  for (int i = 0; i < 4; ++i) itemstack_push(s, tag(i + 1), record_a);
  {
    test_hooks::scoped_allocation_failure fail(1);  // growth from 4 to 9
    errno = 0;
    EXPECT_EQ(itemstack_push(s, tag(5), record_a), -1);
    EXPECT_EQ(errno, ENOMEM);
  }
  EXPECT_EQ(itemstack_get_number(s), 4);
  EXPECT_EQ(itemstack_get_size(s), 4);
  // With n = 2 the block is obtained first and the stack then cannot take it, so the call must
  // return null and leave the entry count at 4. The passes also differ in asking for zeroed
  // memory.
  for (long n : {1L, 2L}) {  // the block, then the growth of the stack
    test_hooks::scoped_allocation_failure fail(n);
    errno = 0;
    EXPECT_EQ(itemstack_push_dynamic(s, 64, n == 1), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(itemstack_get_number(s), 4);
  }
  destroyed.clear();
  itemstack_destroy(s);
  // The four entries came through the three failed pushes intact and in order.
  EXPECT_EQ(destroyed, (std::vector<intptr_t>{4, 3, 2, 1}));
}

TEST(ItemStack, DumpFormat) {
  itemstack_t *s = itemstack_new(0);
  // Pushed first, so it is the deepest entry and appears as stack(2), since the dump numbers from
  // the top.
  void *block = itemstack_push_dynamic(s, 16, 0);
  itemstack_push(s, nullptr, record_a);
  itemstack_push(s, tag(0xbeef), nullptr);
  char want[256];
  // The address of record_a differs between builds and runs, so the expected text is put together
  // here. Only a null destroy and free are printed by name.
  snprintf(want, sizeof want,
           " stack(0) = { data = 0xbeef, destroy = NULL }\n"
           " stack(1) = { data = NULL, destroy = 0x%lx }\n",
           (unsigned long)reinterpret_cast<uintptr_t>(record_a));
  EXPECT_EQ(dump_of(s, 2), want);
  char third[128];
  snprintf(third, sizeof third, " stack(2) = { data = 0x%lx, destroy = free }\n",
           (unsigned long)reinterpret_cast<uintptr_t>(block));
  EXPECT_EQ(dump_of(s, -1), std::string(want) + third);
  // Counts follow the drop rules: -1 or more than the three entries prints them all, 0 and -2
  // print nothing.
  EXPECT_EQ(dump_of(s, 4), std::string(want) + third);
  EXPECT_EQ(dump_of(s, 0), "");
  EXPECT_EQ(dump_of(s, -2), "");
  itemstack_drop(s, 1);
  // A null item pointer makes pop fail without removing anything, so the record_a entry is still
  // there for the next pop.
  itemstack_pop(s, nullptr);
  itemstack_item_t item;
  itemstack_pop(s, &item);  // the entry with record_a: not destroyed
  // Only the dynamic block is left, and it is released here through its free entry.
  itemstack_destroy(s);
}
