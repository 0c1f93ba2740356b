// fuzz_containers -- the item pool and the item stack driven by fuzzed
// sequences of operations, each checked against a plain model, with
// allocation failures injected at fuzzed points.
//
// Item stack: entry count, capacity growth (7n + 20) / 5, the order and
// number of destroy calls, pop / peek / swap results and their errno, and
// an unchanged stack after a failed push.  Item pool: items are distinct,
// 8-byte aligned and at least the item size apart, the last one given back
// is handed out next, a failed block allocation leaves the pool usable.
// Whatever is left is destroyed at the end: LeakSanitizer reports a block
// that neither destroy freed.
#include "fuzz_support.hpp"
#include "testing.hpp"

#include <cerrno>
#include <set>
#include <vector>

using namespace rastix;

namespace {

// Destroy functions that record which data they were called on.
std::vector<void *> destroyed;
void destroy_a(void *data) { destroyed.push_back(data); }
void destroy_b(void *data) { destroyed.push_back(data); }

struct entry {
  void *data;
  void (*destroy)(void *);
};

// Markers used as data: distinct addresses that are never dereferenced.
char markers[64];

void fuzz_stack(FuzzedDataProvider &in) {
  const int64_t initial = in.ConsumeIntegralInRange<int64_t>(-2, 6);
  itemstack_t *s = itemstack_new(initial);
  if (s == nullptr) return;
  std::vector<entry> model;
  int64_t size = itemstack_get_size(s);
  FUZZ_CHECK(size == (initial > 0 ? initial : 0) || size == 0);
  while (in.remaining_bytes() > 0) {
    const int op = in.ConsumeIntegralInRange<int>(0, 8);
    // Sometimes the next allocation fails.
    const bool inject = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    const test_hooks::scoped_allocation_failure fail(inject ? 1 : 0);
    errno = 0;
    switch (op) {
      case 0:
      case 1: {  // push a marker with a recorded destroy, none, or free-less data
        const int which = in.ConsumeIntegralInRange<int>(0, 2);
        entry e{markers + in.ConsumeIntegralInRange<int>(0, 63),
                which == 0 ? destroy_a : which == 1 ? destroy_b : nullptr};
        const bool full = int64_t(model.size()) >= size;
        const int rc = itemstack_push(s, e.data, e.destroy);
        if (inject && full) {
          FUZZ_CHECK(rc == -1 && errno == ENOMEM);
          FUZZ_CHECK(itemstack_get_size(s) == size);
        } else {
          FUZZ_CHECK(rc == 0);
          if (full) {
            const int64_t grown = (7 * int64_t(model.size()) + 20) / 5;
            FUZZ_CHECK(itemstack_get_size(s) == grown);
          }
          model.push_back(e);
        }
        break;
      }
      case 2: {  // push a dynamic block
        const size_t bytes = in.ConsumeIntegralInRange<size_t>(0, 40);
        const bool clear = in.ConsumeBool();
        void *block = itemstack_push_dynamic(s, bytes, clear);
        if (bytes == 0) {
          FUZZ_CHECK(block == nullptr && errno == EINVAL);
        } else if (block == nullptr) {
          FUZZ_CHECK(inject || errno == ENOMEM);
        } else {
          auto *b = static_cast<unsigned char *>(block);
          for (size_t i = 0; clear && i < bytes; ++i) FUZZ_CHECK(b[i] == 0);
          std::memset(b, 0x5c, bytes);  // the whole block is ours
          model.push_back(entry{block, std::free});
        }
        break;
      }
      case 3: {  // drop
        const int64_t count = in.ConsumeIntegralInRange<int64_t>(-3, 8);
        const size_t n = model.size();
        const size_t keep = (count == -1 || count >= int64_t(n)) ? 0
                            : count < -1                          ? n
                                                                  : n - size_t(count);
        destroyed.clear();
        std::vector<void *> want;
        for (size_t k = n; k > keep; --k)
          if (model[k - 1].destroy == destroy_a || model[k - 1].destroy == destroy_b)
            want.push_back(model[k - 1].data);
        itemstack_drop(s, count);
        model.resize(std::min(n, keep));
        FUZZ_CHECK(destroyed == want);
        break;
      }
      case 4: {  // pop
        itemstack_item_t item{markers, destroy_a};
        const int rc = itemstack_pop(s, &item);
        if (model.empty()) {
          FUZZ_CHECK(rc == -1 && errno == EINVAL);
          FUZZ_CHECK(item.data == nullptr && item.destroy == nullptr);
        } else {
          FUZZ_CHECK(rc == 0);
          FUZZ_CHECK(item.data == model.back().data && item.destroy == model.back().destroy);
          if (item.destroy == std::free) std::free(item.data);  // ours now
          model.pop_back();
        }
        break;
      }
      case 5: {  // peek
        const int64_t depth = in.ConsumeIntegralInRange<int64_t>(-2, 8);
        itemstack_item_t item{markers, destroy_a};
        const int rc = itemstack_peek(s, depth, &item);
        if (depth < 0 || depth >= int64_t(model.size())) {
          FUZZ_CHECK(rc == -1 && errno == EINVAL);
          FUZZ_CHECK(item.data == nullptr && item.destroy == nullptr);
        } else {
          const entry &e = model[model.size() - 1 - size_t(depth)];
          FUZZ_CHECK(rc == 0 && item.data == e.data && item.destroy == e.destroy);
        }
        break;
      }
      case 6: {  // swap
        const int64_t j = in.ConsumeIntegralInRange<int64_t>(-1, 8);
        const int64_t k = in.ConsumeIntegralInRange<int64_t>(-1, 8);
        const int64_t n = int64_t(model.size());
        const int rc = itemstack_swap(s, j, k);
        if (j < 0 || k < 0 || j >= n || k >= n) {
          FUZZ_CHECK(rc == -1 && errno == EINVAL);
        } else {
          FUZZ_CHECK(rc == 0);
          std::swap(model[size_t(n - 1 - j)], model[size_t(n - 1 - k)]);
        }
        break;
      }
      case 7: {  // the null-stack rules
        itemstack_item_t item;
        FUZZ_CHECK(itemstack_get_number(nullptr) == 0 && errno == EFAULT);
        errno = 0;
        FUZZ_CHECK(itemstack_push(nullptr, markers, nullptr) == -1 && errno == EFAULT);
        errno = 0;
        FUZZ_CHECK(itemstack_pop(s, nullptr) == -1 && errno == EFAULT);
        errno = 0;
        FUZZ_CHECK(itemstack_peek(nullptr, 0, &item) == -1 && errno == EFAULT);
        errno = 0;
        FUZZ_CHECK(itemstack_swap(nullptr, 0, 0) == -1 && errno == EINVAL);
        itemstack_drop(nullptr, -1);
        itemstack_destroy(nullptr);
        break;
      }
      default: {  // dump into a discarded stream
        FILE *sink = std::fopen("/dev/null", "w");
        if (sink != nullptr) {
          itemstack_dump(s, in.ConsumeIntegralInRange<int64_t>(-2, 8), sink);
          std::fclose(sink);
        }
        break;
      }
    }
    FUZZ_CHECK(itemstack_get_number(s) == int64_t(model.size()));
    size = itemstack_get_size(s);
    FUZZ_CHECK(size >= int64_t(model.size()));
  }
  destroyed.clear();
  std::vector<void *> want;
  for (size_t k = model.size(); k > 0; --k)
    if (model[k - 1].destroy == destroy_a || model[k - 1].destroy == destroy_b)
      want.push_back(model[k - 1].data);
  itemstack_destroy(s);
  FUZZ_CHECK(destroyed == want);
}

void fuzz_pool(FuzzedDataProvider &in) {
  const uint64_t size = in.ConsumeIntegralInRange<uint64_t>(0, 40);
  const uint64_t number = in.ConsumeIntegralInRange<uint64_t>(0, 5);
  errno = 0;
  itempool_t *pool = itempool_new(size, number);
  if (size == 0 || number == 0) {
    FUZZ_CHECK(pool == nullptr && errno == EINVAL);
    return;
  }
  FUZZ_CHECK(pool != nullptr);
  FUZZ_CHECK(itempool_get_size(pool) == size && itempool_get_number(pool) == number);
  const uint64_t stride = (size + 7) / 8 * 8;
  std::set<uintptr_t> in_use;
  std::vector<void *> freed;  // most recent last
  while (in.remaining_bytes() > 0) {
    const int op = in.ConsumeIntegralInRange<int>(0, 3);
    if (op <= 1) {
      const bool inject = in.ConsumeIntegralInRange<int>(0, 5) == 0;
      void *item;
      bool allocated;
      {
        const test_hooks::scoped_allocation_failure fail(inject ? 1 : 0);
        errno = 0;
        item = itempool_new_item(pool);
        allocated = fail.allocations_made() > 0;
      }
      if (item == nullptr) {
        FUZZ_CHECK(inject && allocated);
        continue;
      }
      const uintptr_t a = uintptr_t(item);
      FUZZ_CHECK(a % 8 == 0);
      FUZZ_CHECK(in_use.count(a) == 0);
      if (!freed.empty()) {  // last in, first out
        FUZZ_CHECK(item == freed.back());
        freed.pop_back();
      }
      auto next = in_use.lower_bound(a);
      if (next != in_use.end()) FUZZ_CHECK(*next - a >= stride);
      if (next != in_use.begin()) FUZZ_CHECK(a - *std::prev(next) >= stride);
      std::memset(item, 0xa7, size);  // the whole item is ours
      in_use.insert(a);
    } else if (op == 2 && !in_use.empty()) {
      auto it = in_use.begin();
      std::advance(it, in.ConsumeIntegralInRange<size_t>(0, in_use.size() - 1));
      itempool_free_item(pool, reinterpret_cast<void *>(*it));
      freed.push_back(reinterpret_cast<void *>(*it));
      in_use.erase(it);
    } else {
      const uint64_t n = in.ConsumeIntegralInRange<uint64_t>(0, 4);
      itempool_set_number(pool, n);
      FUZZ_CHECK(itempool_get_number(pool) == (n ? n : itempool_get_number(pool)));
    }
  }
  FUZZ_CHECK(itempool_get_size(nullptr) == 0 && itempool_get_number(nullptr) == 0);
  errno = 0;
  FUZZ_CHECK(itempool_new_item(nullptr) == nullptr && errno == EFAULT);
  itempool_destroy(pool);  // frees every block, in use or not
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool()) {
    fuzz_stack(in);
  } else {
    fuzz_pool(in);
  }
  return 0;
}
