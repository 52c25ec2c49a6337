// core/alloc.cc - the one allocation layer of the library.
// The normal build hands every request to the collector.  With
// TAZU_SYSTEM_ALLOC the blocks come from calloc/realloc and are never
// freed, so that AddressSanitizer knows the bounds of each of them.
#include "tazu.h"

#include <string.h>

#include "internal.h"

#ifdef TAZU_SYSTEM_ALLOC
#include <malloc.h>
#include <stdlib.h>

void *mem_alloc(size_t bytes) { return calloc(1, bytes ? bytes : 1); }

char *mem_alloc_text(size_t bytes) {
  return static_cast<char *>(calloc(1, bytes ? bytes : 1));
}

void *mem_realloc(void *block, size_t bytes) {
  if (block == nullptr) return mem_alloc(bytes);
  size_t old = malloc_usable_size(block);
  void *grown = realloc(block, bytes ? bytes : 1);
  if (grown != nullptr && bytes > old)
    memset(static_cast<char *>(grown) + old, 0, bytes - old);
  return grown;
}

char *mem_realloc_text(char *block, size_t bytes) {
  return static_cast<char *>(mem_realloc(block, bytes));
}

size_t mem_size(const void *block) {
  return block ? malloc_usable_size(const_cast<void *>(block)) : 0;
}

#else
#include <gc/gc.h>

void *mem_alloc(size_t bytes) { return GC_MALLOC(bytes); }

char *mem_alloc_text(size_t bytes) {
  return static_cast<char *>(GC_MALLOC_ATOMIC(bytes));
}

void *mem_realloc(void *block, size_t bytes) { return GC_REALLOC(block, bytes); }

char *mem_realloc_text(char *block, size_t bytes) {
  if (block == nullptr) return mem_alloc_text(bytes);
  return static_cast<char *>(GC_REALLOC(block, bytes));
}

size_t mem_size(const void *block) { return block ? GC_size(block) : 0; }
#endif
