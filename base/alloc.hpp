// alloc.hpp -- the allocator every core function uses for its own memory.
// It is the C library's, plus a failure injector for the tests: the tests
// make the n-th allocation from now fail, and check that the caller frees
// what it had and reports ENOMEM.
#ifndef RASTIX_ALLOC_HPP
#define RASTIX_ALLOC_HPP

#include <cstddef>

namespace rastix {

// malloc, calloc, realloc and free; a failure returns null with errno
// ENOMEM, and mem_realloc then leaves the old block allocated.
void *mem_malloc(size_t size);
void *mem_calloc(size_t count, size_t size);
void *mem_realloc(void *block, size_t size);
void mem_free(void *block);

// BLOCK shrunk to SIZE bytes (no more than it has), or BLOCK itself where
// the C library cannot: never fails, and the failure injector leaves it
// alone.
void *mem_shrink(void *block, size_t size);

namespace alloc_testing {
// Makes allocation number N from now fail (1: the next one); 0 turns the
// injector off.  Only one failure is injected per call.
void fail_allocation(long n);
// Counts the allocations made (successful or failed) since the last call
// of fail_allocation.
long allocations_made();
}  // namespace alloc_testing

}  // namespace rastix

#endif  // RASTIX_ALLOC_HPP
