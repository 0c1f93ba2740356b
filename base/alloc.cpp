// alloc.cpp -- the core allocator with its failure injector (see alloc.hpp).
#include "alloc.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace rastix {

namespace {
// Atomic because the worker threads of a call allocate too.
std::atomic<long> fail_at{0};  // 0: never; otherwise the allocation number that fails
std::atomic<long> made{0};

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

void *mem_shrink(void *block, size_t size) {
  void *shrunk = size > 0 ? std::realloc(block, size) : nullptr;
  return shrunk != nullptr ? shrunk : block;
}

namespace alloc_testing {
void fail_allocation(long n) {
  fail_at = n;
  made = 0;
}
long allocations_made() { return made; }
}  // namespace alloc_testing

}  // namespace rastix
