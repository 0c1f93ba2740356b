// alloc.cpp -- the core allocator with its failure injector (see alloc.hpp).
#include "alloc.hpp"

#include "testing.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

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

void advise_huge_pages(void *block, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t huge = uintptr_t(2) << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + huge - 1) & ~(huge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(huge - 1);
  if (block != nullptr && end > begin) {
    const int saved = errno;  // refused advice is no failure
    madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
    errno = saved;
  }
#else
  (void)block, (void)size;
#endif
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

