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

// ---- list walks ----
// The distinct cells of the cdr chain that starts at o, in walk order: every
// CONS of a proper or dotted list, and a circular list's cells once around.
struct chain {
  size_t cells;  // how many; 0 when o is not a CONS
  object *last;  // the last of them: for a circular list, the cell whose cdr
                 // leads back into the chain; NIL when there are none
  size_t cycle;  // how many of them form the cycle; 0 when the chain ends
};
chain chain_of(object *o);

// Brent's cycle check for a walk along a cdr chain, one comparison a step:
// the cell reached at every power-of-two step is kept, and meeting it again
// means the chain has come back on itself.  A walk that is told so has
// visited every cell of the chain, some of them twice.
struct cycle_check {
  object *saved = nullptr;
  size_t index = 0;
  cycle_check() = default;
  explicit cycle_check(object *start) : saved(start) {}
  // Call with each cell the walk steps to; true when that cell was met before.
  bool returns(object *cell) {
    index++;
    if ((index & (index - 1)) == 0) {
      saved = cell;
      return false;
    }
    return cell == saved;
  }
};

// ---- reader ----
// read_list_from_string streams the tokens of its text into the parser a
// batch at a time as the scanner finds them.
struct text_reader;  // the parser's side, in reader/parse.cc
// One token: a range of the scanned text, resolved when resolve is set
// (empty for a token without text).
struct lexeme {
  uint32_t start;
  uint32_t end;
  int32_t type;
  bool resolve;
};
constexpr size_t lexeme_batch = 256;
void read_tokens(text_reader *reader, const lexeme *tokens, size_t count);
// Scans text[0..length) from the idle state as tokenise does, handing the
// tokens to reader; returns the number of tokens.  With nul_terminated,
// text[length] is known to be NUL.
size_t scan_into(text_reader *reader, const char *text, size_t length, bool nul_terminated);
// The length of the text of text[start..end), with its escapes resolved
// when resolve is set, and that text written to out with a NUL after it.
size_t token_text_length(const char *text, size_t start, size_t end, bool resolve);
void put_token_text(char *out, const char *text, size_t start, size_t end, bool resolve);

// ---- printer ----
// string mode: 0 quoted, -1 quoted only when the text holds a space, any
// other value bare.  parens: write "(" ")" and "()".
const char *object_string(object *o, int mode, bool parens);

#endif  // TAZU_INTERNAL_H
