// itempool.cpp -- fixed-size records handed out from blocks and released
// all at once (see the item pool section of rastix.h).
#include "rastix.h"

#include "alloc.hpp"

#include <cerrno>
#include <cstdint>

using namespace rastix;

namespace {

// Items are 8-byte aligned and long enough to hold the free-list link.
inline uint64_t stride_of(uint64_t size) { return (size + 7) & ~uint64_t(7); }

// Threads COUNT items starting at FIRST into the free list, in increasing
// address order, in front of its current head.
void thread_items(itempool_t *pool, char *first, uint64_t count) {
  const uint64_t stride = stride_of(pool->size);
  void *next = pool->free_list;
  for (uint64_t i = count; i-- > 0;) {
    char *item = first + i * stride;
    *reinterpret_cast<void **>(item) = next;
    next = item;
  }
  pool->free_list = next;
}

// The header is padded to 8 bytes, so the first block that follows it in
// the same allocation is 8-byte aligned.
constexpr uint64_t header_size = (sizeof(itempool_t) + 7) & ~uint64_t(7);

}  // namespace

extern "C" itempool_t *itempool_new(uint64_t size, uint64_t number) {
  if (size == 0 || number == 0) {
    errno = EINVAL;
    return nullptr;
  }
  const uint64_t stride = stride_of(size);
  if (stride < size || number > (UINT64_MAX - header_size) / stride) {
    errno = ENOMEM;
    return nullptr;
  }
  auto *pool = static_cast<itempool_t *>(mem_malloc(header_size + number * stride));
  if (pool == nullptr) return nullptr;
  pool->number = number;
  pool->size = size;
  pool->blocks = nullptr;
  pool->free_list = nullptr;
  thread_items(pool, reinterpret_cast<char *>(pool) + header_size, number);
  return pool;
}

extern "C" void itempool_destroy(itempool_t *pool) {
  if (pool == nullptr) return;
  void *block = pool->blocks;
  while (block != nullptr) {
    void *next = *static_cast<void **>(block);
    mem_free(block);
    block = next;
  }
  mem_free(pool);
}

extern "C" uint64_t itempool_get_size(const itempool_t *pool) {
  return pool == nullptr ? 0 : pool->size;
}

extern "C" uint64_t itempool_get_number(const itempool_t *pool) {
  return pool == nullptr ? 0 : pool->number;
}

extern "C" void itempool_set_number(itempool_t *pool, uint64_t number) {
  if (pool != nullptr && number != 0) pool->number = number;
}

extern "C" void *itempool_new_item(itempool_t *pool) {
  if (pool == nullptr) {
    errno = EFAULT;
    return nullptr;
  }
  if (pool->free_list == nullptr) {
    const uint64_t stride = stride_of(pool->size);
    const uint64_t link = sizeof(void *);
    if (pool->number > (UINT64_MAX - link) / stride) {
      errno = ENOMEM;
      return nullptr;
    }
    void *block = mem_malloc(link + pool->number * stride);
    if (block == nullptr) return nullptr;
    thread_items(pool, static_cast<char *>(block) + link, pool->number);
    *static_cast<void **>(block) = pool->blocks;
    pool->blocks = block;
  }
  void *item = pool->free_list;
  pool->free_list = *static_cast<void **>(item);
  return item;
}

extern "C" void itempool_free_item(itempool_t *pool, void *item) {
  if (pool == nullptr || item == nullptr) return;
  *static_cast<void **>(item) = pool->free_list;
  pool->free_list = item;
}
