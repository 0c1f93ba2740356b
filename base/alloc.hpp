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

// Large blocks kept warm between calls.  A fresh block costs a page fault
// for every 4 KiB first written, which can cost more than the work done in
// it (about 2 us a page on a busy machine); so the large blocks of
// segmentations and their scratch memory come from mem_take and go back
// through mem_give, which keeps a few of them for the next mem_take.  Up
// to 256 MiB of kept blocks keep their pages; the pages of blocks kept
// beyond are offered back to the system (MADV_FREE), which takes them only
// when it runs short of memory, and otherwise they are reused without a
// fault.  At most a few blocks and 4 GiB of them are kept.
//
// mem_take returns a block of at least SIZE bytes (a kept one, or a new
// one from mem_malloc, with its failure injection), or null with ENOMEM.
// mem_give takes back a block of mem_take (null: nothing), to be kept or
// freed.  Both may be called from any thread.
void *mem_take(size_t size);
void mem_give(void *block);

// Frees every block mem_give kept (img_release_memory).
void release_kept_blocks();

}  // namespace rastix

#endif  // RASTIX_ALLOC_HPP
