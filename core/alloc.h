// core/alloc.h - the allocation layer through which every block is made
// (internal, never installed).
#ifndef TAZU_ALLOC_H
#define TAZU_ALLOC_H

#include <stddef.h>
#include <stdint.h>

#include "tazu.h"

// ---- allocation layer ----
// Every block the library makes comes from here.  The normal build uses the
// collector; a TAZU_SYSTEM_ALLOC build uses calloc/realloc (never freed) so
// that AddressSanitizer sees the bounds of every block.

// Cleared memory that the collector scans for object pointers.
void *mem_alloc(size_t bytes);
// Pointer-free memory, not cleared: texts only.
char *mem_alloc_text(size_t bytes);
// Grows or shrinks a block from either allocator, keeping its kind; a null
// block is allocated as scanning memory.  Grown scanning memory is cleared.
void *mem_realloc(void *block, size_t bytes);
// Grows a pointer-free block (a text); a null block is allocated as text.
char *mem_realloc_text(char *block, size_t bytes);
// The usable size of a block, at least what was asked for.
size_t mem_size(const void *block);
// A new cleared object record of the given type and count whose value
// points to payload_words cleared words.  In the collector build record and
// payload share one block, and small blocks are taken from batches; a
// TAZU_SYSTEM_ALLOC build makes two blocks.  With no payload words the
// record is pointer-free memory (value 0): its value must hold no pointer.
object *mem_object(int32_t type, int32_t count, size_t payload_words);
// mem_object(type, 2, 2) with the two payload words set: a CONS or ARRAY.
object *mem_pair(int32_t type, object *first, object *second);
// A new object of count 1 whose one payload word points to a text area of
// text_bytes bytes for the caller to fill, NUL included (null when
// text_bytes is 0).  It holds no pointer to anything outside itself, so the
// collector build puts record, payload and text in one pointer-free block;
// a TAZU_SYSTEM_ALLOC build makes three blocks.
object *mem_text_object(int32_t type, size_t text_bytes);
// A new CONS whose cdr is NIL and whose car is a new object that lives as
// long as the cons does: an INTEGER record (value 0) when type is INTEGER,
// else a text object as mem_text_object(type, text_bytes) makes it.  The
// collector build makes both in one block when they are small.
object *mem_cons_with_atom(int32_t type, size_t text_bytes);
// Scratch text memory outside the collector, for a buffer that only the
// call growing it uses (it must never hold an object pointer): grown like
// realloc (a null block is allocated), released with mem_scratch_free.
char *mem_scratch_realloc(char *block, size_t bytes);
void mem_scratch_free(char *block);

#endif  // TAZU_ALLOC_H
