// itemstack.cpp -- the clean-up stack of (data, destroy) entries, and the
// scratch stack shared by the segmentation and chain-pool constructors
// (see the item stack section of rastix.h and scratch_stack.hpp).
#include "rastix.h"

#include "alloc.hpp"
#include "scratch_stack.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

using namespace rastix;

namespace {

const itemstack_item_t null_item = {nullptr, nullptr};

// Depth 0 is the top entry.
inline itemstack_item_t &at_depth(const itemstack_t *stack, int64_t depth) {
  return stack->items[stack->number - 1 - depth];
}

// Grows a full stack to (7 n + 20) / 5 entries; on failure the old array
// and capacity stay.
bool grow(itemstack_t *stack) {
  const int64_t size = (7 * stack->number + 20) / 5;
  void *items = mem_realloc(stack->items, size_t(size) * sizeof(itemstack_item_t));
  if (items == nullptr) return false;
  stack->items = static_cast<itemstack_item_t *>(items);
  stack->size = size;
  return true;
}

}  // namespace

extern "C" itemstack_t *itemstack_new(int64_t size) {
  auto *stack = static_cast<itemstack_t *>(mem_malloc(sizeof(itemstack_t)));
  if (stack == nullptr) return nullptr;
  stack->number = 0;
  stack->size = 0;
  stack->items = nullptr;
  if (size > 0) {
    stack->items = static_cast<itemstack_item_t *>(mem_malloc(size_t(size) * sizeof(itemstack_item_t)));
    if (stack->items != nullptr) stack->size = size;
  }
  return stack;
}

extern "C" void itemstack_destroy(itemstack_t *stack) {
  if (stack == nullptr) return;
  itemstack_drop(stack, -1);
  mem_free(stack->items);
  mem_free(stack);
}

extern "C" int64_t itemstack_get_number(const itemstack_t *stack) {
  if (stack == nullptr) {
    errno = EFAULT;
    return 0;
  }
  return stack->number;
}

extern "C" int64_t itemstack_get_size(const itemstack_t *stack) {
  if (stack == nullptr) {
    errno = EFAULT;
    return 0;
  }
  return stack->size;
}

extern "C" int itemstack_push(itemstack_t *stack, void *data, void (*destroy)(void *)) {
  if (stack == nullptr) {
    errno = EFAULT;
    return -1;
  }
  if (stack->number >= stack->size && !grow(stack)) return -1;
  stack->items[stack->number].data = data;
  stack->items[stack->number].destroy = destroy;
  ++stack->number;
  return 0;
}

extern "C" void *itemstack_push_dynamic(itemstack_t *stack, size_t size, int clear) {
  if (size == 0) {
    errno = EINVAL;
    return nullptr;
  }
  // The entry's destroy function is free itself, which is also what
  // mem_free calls: a dump shows it as "free".
  void *block = clear ? mem_calloc(1, size) : mem_malloc(size);
  if (block == nullptr) return nullptr;
  if (itemstack_push(stack, block, std::free) != 0) {
    mem_free(block);
    return nullptr;
  }
  return block;
}

extern "C" void itemstack_drop(itemstack_t *stack, int64_t count) {
  if (stack == nullptr) return;
  const int64_t keep = (count == -1 || count >= stack->number) ? 0 : stack->number - count;
  // The entry leaves the stack before its destroy function runs, and the
  // top is read again after each call.
  while (stack->number > keep) {
    const itemstack_item_t item = stack->items[--stack->number];
    if (item.destroy != nullptr) item.destroy(item.data);
  }
}

extern "C" int itemstack_pop(itemstack_t *stack, itemstack_item_t *item) {
  if (stack == nullptr || item == nullptr) {
    errno = EFAULT;
    return -1;
  }
  if (stack->number <= 0) {
    *item = null_item;
    errno = EINVAL;
    return -1;
  }
  *item = stack->items[--stack->number];
  return 0;
}

extern "C" int itemstack_peek(const itemstack_t *stack, int64_t depth, itemstack_item_t *item) {
  if (stack == nullptr || item == nullptr) {
    errno = EFAULT;
    return -1;
  }
  if (depth < 0 || depth >= stack->number) {
    *item = null_item;
    errno = EINVAL;
    return -1;
  }
  *item = at_depth(stack, depth);
  return 0;
}

extern "C" int itemstack_swap(itemstack_t *stack, int64_t j, int64_t k) {
  if (stack == nullptr || j < 0 || j >= stack->number || k < 0 || k >= stack->number) {
    errno = EINVAL;
    return -1;
  }
  if (j == k) return 0;
  itemstack_item_t &e = at_depth(stack, j);
  itemstack_item_t &f = at_depth(stack, k);
  void *data = e.data;
  if (e.destroy == f.destroy) {
    e.data = f.data;
    f.data = data;
    return 0;
  }
  // At every moment each destroy field is null or the function pushed
  // with the data beside it.
  void (*destroy_e)(void *) = e.destroy;
  void (*destroy_f)(void *) = f.destroy;
  e.destroy = nullptr;
  f.destroy = nullptr;
  e.data = f.data;
  f.data = data;
  e.destroy = destroy_f;
  f.destroy = destroy_e;
  return 0;
}

extern "C" void itemstack_dump(const itemstack_t *stack, int64_t count, FILE *output) {
  if (stack == nullptr) return;
  if (output == nullptr) output = stdout;
  int64_t shown = 0;
  if (count == -1 || count > stack->number) {
    shown = stack->number;
  } else if (count >= 1) {
    shown = count;
  }
  for (int64_t i = 0; i < shown; ++i) {
    const itemstack_item_t &item = at_depth(stack, i);
    char data[32], destroy[32];
    if (item.data == nullptr) {
      snprintf(data, sizeof data, "NULL");
    } else {
      snprintf(data, sizeof data, "0x%lx", (unsigned long)(uintptr_t)item.data);
    }
    if (item.destroy == nullptr) {
      snprintf(destroy, sizeof destroy, "NULL");
    } else if (item.destroy == std::free) {
      snprintf(destroy, sizeof destroy, "free");
    } else {
      snprintf(destroy, sizeof destroy, "0x%lx",
               (unsigned long)reinterpret_cast<uintptr_t>(item.destroy));
    }
    fprintf(output, " stack(%ld) = { data = %s, destroy = %s }\n", (long)i, data, destroy);
  }
}

namespace rastix {

itemstack_t *stack = nullptr;

itemstack_t *open_scratch_stack() {
  if (stack != nullptr) {
    itemstack_drop(stack, -1);
  } else {
    stack = itemstack_new(0);
  }
  return stack;
}

void close_scratch_stack() { itemstack_drop(stack, -1); }

}  // namespace rastix
