// alloc.hpp -- the allocator every core function uses for its own memory.
// It is the C library's, plus a failure injector for the tests
// (test_hooks::scoped_allocation_failure in testing.hpp): the tests make
// the n-th allocation from now fail, and check that the caller frees what
// it had and reports ENOMEM.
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

// Asks the system to back the whole 2 MiB pages inside BLOCK (SIZE bytes)
// with huge pages where it offers them on request: a large block written
// once then takes one page fault per 2 MiB instead of one per 4 KiB.  Only
// advice: nothing changes where it is not offered.
void advise_huge_pages(void *block, size_t size);

}  // namespace rastix

#endif  // RASTIX_ALLOC_HPP
