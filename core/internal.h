// core/internal.h - declarations shared inside the library (never installed):
// the allocation layer, the payload layout and the printer's entry point.
#ifndef TAZU_INTERNAL_H
#define TAZU_INTERNAL_H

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

// ---- payload layout ----
inline object **words(object *o) { return reinterpret_cast<object **>(o->value); }
inline object *car_of(object *c) { return words(c)[0]; }
inline object *cdr_of(object *c) { return words(c)[1]; }
inline void set_car_of(object *c, object *v) { words(c)[0] = v; }
inline void set_cdr_of(object *c, object *v) { words(c)[1] = v; }
inline bool is_type(object *o, int32_t t) { return o != nullptr && o->type == t; }
inline bool is_cons(object *o) { return is_type(o, CONS); }
inline bool is_text_type(object *o) {
  return o != nullptr && (o->type == SYMBOL || o->type == STRING);
}
// The stored text of a SYMBOL or STRING (may be null).
inline const char *text_of(object *o) { return reinterpret_cast<const char *>(words(o)[0]); }
// NIL or a CONS whose car and cdr are both NIL.
inline bool is_empty_list(object *o) {
  return o == nullptr || (o->type == CONS && car_of(o) == nullptr && cdr_of(o) == nullptr);
}
inline int32_t int_value(object *o) { return static_cast<int32_t>(o->value); }

// A null text counts as the empty text.
inline const char *or_empty(const char *s) { return s ? s : ""; }

// ---- object core ----
name_space *make_namespace(int32_t kind);

// ---- printer ----
// string mode: 0 quoted, -1 quoted only when the text holds a space, any
// other value bare.  parens: write "(" ")" and "()".
const char *object_string(object *o, int mode, bool parens);

#endif  // TAZU_INTERNAL_H
