// alloc.cpp -- the core allocator with its failure injector (see alloc.hpp).
#include "alloc.hpp"

#include "rastix.h"
#include "testing.hpp"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace rastix {

namespace {
// Atomic because the worker threads of a call allocate too.  Allocations
// are numbered from the start of the process.
std::atomic<long> made{0};
std::atomic<long> fail_at{0};  // 0: never; otherwise the number of the one that fails

bool injected_failure() {
  const long number = ++made;
  if (fail_at != 0 && number == fail_at) {
    errno = ENOMEM;
    return true;
  }
  return false;
}
}  // namespace

void *mem_malloc(size_t size) { return injected_failure() ? nullptr : std::malloc(size); }

void *mem_calloc(size_t count, size_t size) {
  return injected_failure() ? nullptr : std::calloc(count, size);
}

void *mem_realloc(void *block, size_t size) {
  return injected_failure() ? nullptr : std::realloc(block, size);
}

void mem_free(void *block) { std::free(block); }

namespace {

// A block of mem_take: this header, then the caller's bytes, aligned as
// malloc aligns.
struct taken_block {
  size_t capacity;  // the caller's bytes
  size_t unused;
};
static_assert(sizeof(taken_block) % alignof(std::max_align_t) == 0, "alignment of the bytes");

constexpr size_t smallest_kept = size_t(1) << 20;
constexpr size_t most_kept = size_t(4) << 30;
// Kept blocks up to this total keep their pages; beyond, they are offered
// back to the system as they are kept.
constexpr size_t most_resident = size_t(256) << 20;
constexpr int kept_slots = 8;

struct kept_blocks {
  std::mutex lock;
  taken_block *block[kept_slots] = {};  // oldest first
  int count = 0;
  size_t total = 0;

  // Removes slot K; the caller holds LOCK.
  taken_block *remove(int k) {
    taken_block *b = block[k];
    for (int j = k; j + 1 < count; ++j) block[j] = block[j + 1];
    block[--count] = nullptr;
    total -= b->capacity;
    return b;
  }
};

kept_blocks &kept() {
  static kept_blocks *cache = new kept_blocks;  // never destroyed: usable at exit
  return *cache;
}

// Offers the whole pages of B's bytes back to the system.
void offer_pages(taken_block *b) {
#if defined(__linux__) && defined(MADV_FREE)
  const size_t page = 4096;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(b + 1) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(b + 1) + b->capacity) & ~(page - 1);
  if (end > begin) {
    const int saved = errno;  // refused advice is no failure
    madvise(reinterpret_cast<void *>(begin), end - begin, MADV_FREE);
    errno = saved;
  }
#else
  (void)b;
#endif
}

}  // namespace

void *mem_take(size_t size) {
  if (injected_failure()) return nullptr;
  if (size >= smallest_kept) {
    kept_blocks &k = kept();
    std::lock_guard<std::mutex> hold(k.lock);
    int best = -1;
    for (int j = 0; j < k.count; ++j)
      if (k.block[j]->capacity >= size &&
          (best < 0 || k.block[j]->capacity < k.block[best]->capacity))
        best = j;
    if (best >= 0) return k.remove(best) + 1;
  }
  if (size > SIZE_MAX - sizeof(taken_block)) {
    errno = ENOMEM;
    return nullptr;
  }
  auto *b = static_cast<taken_block *>(std::malloc(sizeof(taken_block) + size));
  if (b == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  b->capacity = size;
  return b + 1;
}

void mem_give(void *block) {
  if (block == nullptr) return;
  taken_block *b = static_cast<taken_block *>(block) - 1;
  if (b->capacity < smallest_kept || b->capacity > most_kept) {
    std::free(b);
    return;
  }
  kept_blocks &k = kept();
  taken_block *evicted[kept_slots];
  int nevicted = 0;
  bool offer;
  {
    std::lock_guard<std::mutex> hold(k.lock);
    while (k.count > 0 && (k.count == kept_slots || k.total + b->capacity > most_kept))
      evicted[nevicted++] = k.remove(0);
    offer = k.total + b->capacity > most_resident;
    k.block[k.count++] = b;
    k.total += b->capacity;
  }
  if (offer) offer_pages(b);  // its bytes are not read again before a write
  for (int j = 0; j < nevicted; ++j) std::free(evicted[j]);
}

void release_kept_blocks() {
  kept_blocks &k = kept();
  std::lock_guard<std::mutex> hold(k.lock);
  while (k.count > 0) std::free(k.remove(0));
}

}  // namespace rastix

namespace rastix::test_hooks {

scoped_allocation_failure::scoped_allocation_failure(long n)
    : start_(made.load()), replaced_(fail_at.load()) {
  fail_at = n > 0 ? start_ + n : 0;
}
scoped_allocation_failure::~scoped_allocation_failure() { fail_at = replaced_; }
long scoped_allocation_failure::allocations_made() const { return made.load() - start_; }

}  // namespace rastix::test_hooks

extern "C" void img_release_memory(void) { rastix::release_kept_blocks(); }
