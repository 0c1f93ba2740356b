// scratch_stack.hpp -- the one item stack that the segmentation and
// chain-pool constructors share for their temporary blocks.  Internal to
// the core layer.
//
// Protocol: a constructor calls open_scratch_stack() on entry, which
// releases whatever a previous call left behind (one that a non-local exit
// left from inside) and creates the stack on first use; it pushes every
// temporary block with its destroy function; every return path leaves the
// stack empty (close_scratch_stack(), or a swap to the bottom, drop and pop
// for a result that was pushed while being filled).  Only the stack record
// and its grown array outlive a call.  Not re-entrant, not thread-safe.
#ifndef RASTIX_SCRATCH_STACK_HPP
#define RASTIX_SCRATCH_STACK_HPP

#include "rastix.h"

namespace rastix {

// Null until first used; never destroyed.
extern itemstack_t *stack;

// Empties the scratch stack, creating it (capacity 0) on first use.
// Returns it, or null with errno from the allocator if it cannot be
// created.
itemstack_t *open_scratch_stack();

// Drops every entry of the scratch stack (nothing if it does not exist).
void close_scratch_stack();

}  // namespace rastix

#endif  // RASTIX_SCRATCH_STACK_HPP
