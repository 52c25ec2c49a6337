// core/alloc.h - the allocation layer through which every block is made
// (internal, never installed).
//
// The rules every block of the library follows:
//
// - One object, one block.  Every object starts a block of its own
//   (GC_base(o) == o), and a block holds nothing but that one object: its
//   record, its payload words and, for a short symbol or string, its text.
//   A host that keeps an object, or only the text symbol_string or cstring
//   gave it, keeps that object and what its words point to, never a
//   neighbour.  Batching below hands out separate blocks; it never packs two
//   objects into one.
// - Every store is kept.  The collector scans the value word of every
//   record and every payload word, a symbol's or string's text pointer
//   included, so whatever a host writes there stays alive.  Only the bytes
//   of texts are never scanned.
// - Running out is reported, never dereferenced.  Every function here that
//   allocates returns null when the memory cannot be had (after the
//   collector's out-of-memory handler, which a host may set with
//   GC_set_oom_fn, returned null too, and again after one full collection
//   and a second try), having written "out of memory" through tazu_error.
//   The caller then stops and returns its fallback without a second
//   message, dropping what it had made, so that the collection of the next
//   failing request, if not an earlier one, gives it back: the call after a
//   failure works without the host doing anything.
// - Threads allocate on their own.  Any number of threads may call every
//   function here at once; the small objects come from batches that each
//   thread keeps for itself (alloc.cc), so that only a new batch waits for
//   the collector's lock.
#ifndef TAZU_ALLOC_H
#define TAZU_ALLOC_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "tazu.h"

// The library's thread-local variables: the initial-exec model, so that
// reaching one calls nothing (the library needs nothing beyond libc and the
// collector).  Keep them few and small: a library loaded late takes them
// from the loader's small reserve.
#define TAZU_THREAD_LOCAL [[gnu::tls_model("initial-exec")]] thread_local

// The normal build uses the collector; a TAZU_SYSTEM_ALLOC build uses
// calloc/realloc (never freed) so that AddressSanitizer sees the bounds of
// every block.

// Starts the collector and the layer's block kinds; tazu_init calls it, and
// the layer calls it itself when a host allocates before tazu_init.  Safe to
// call again.
void mem_init(void);

// Cleared memory that the collector scans for object pointers.
void *mem_alloc(size_t bytes);
// Pointer-free memory, not cleared: texts only.
char *mem_alloc_text(size_t bytes);
// Grows a scanning block; a null block is allocated.  A block that already
// has room is returned as it is; otherwise the contents move to a new block
// whose grown memory is cleared, and the old block is left as it was, to
// the collector (never freed: a host may hold a pointer to it).  On failure
// the block is left as it was.
void *mem_realloc(void *block, size_t bytes);
// The same for a pointer-free block (a text); a null block is allocated as
// text.
char *mem_realloc_text(char *block, size_t bytes);
// The same as mem_alloc and mem_realloc_text for a block whose start the
// caller keeps a pointer to for as long as it needs the block (a reader's
// carried bytes, the parser's frames): pointers into it past its first
// page do not keep it alive, so that a stray word that happens to point
// into a large block cannot keep it from the collector.  Never for memory
// a host can reach.
void *mem_alloc_held(size_t bytes);
char *mem_realloc_text_held(char *block, size_t bytes);
// The usable size of a block, at least what was asked for.
size_t mem_size(const void *block);
// A new object record of the given type and count whose value points to
// payload_words cleared words (value 0 when payload_words is 0).
object *mem_object(int32_t type, int32_t count, size_t payload_words);
// mem_object(type, 2, 2) with the two payload words set: a CONS or ARRAY.
object *mem_pair(int32_t type, object *first, object *second);
// A new object of count 1 whose one payload word points to a text area of
// text_bytes bytes for the caller to fill with a text of text_bytes - 1
// bytes (no NUL among them) and its NUL (null when text_bytes is 0).
object *mem_text_object(int32_t type, size_t text_bytes);
// The length of the text of o, a SYMBOL or STRING, when the layer knows it
// (mem_text_length_unknown otherwise): the layer keeps the length of a short
// text made with mem_text_object beside it, and trusts it for as long as
// the object's text pointer is the one it made, so that a host that stores
// another text there gets that text's own length.  A text it knows is
// followed in its block by at least text_padding readable bytes counted
// from its start, whatever its length.
constexpr size_t mem_text_length_unknown = SIZE_MAX;
constexpr size_t text_padding = 16;
inline size_t mem_text_length(const object *o);
// A new CONS whose cdr is NIL and whose car is a new atom: an INTEGER
// (value 0) when type is INTEGER, else mem_text_object(type, text_bytes).
// Two blocks: keeping the atom does not keep the cell.
object *mem_cons_with_atom(int32_t type, size_t text_bytes);
// mem_cons_with_atom(type, length + 1) of a SYMBOL or STRING with
// text[0..length), which holds no NUL, copied in (a null text for length
// 0); padded: text_padding bytes from text may be read.
object *mem_cons_with_text(int32_t type, const char *text, size_t length, bool padded);
// mem_cons_with_atom(INTEGER, 0) with the INTEGER's value set.
object *mem_cons_with_integer(int32_t value);
// Makes room for about this many more bytes of objects at once, so that a
// large read makes them with no collection on the way: with may_collect, a
// collection first when what was allocated since the last one may have
// become garbage, then a larger heap for what that does not give.  Only a
// hint: it reports nothing and may do nothing (below 1 MiB it does
// nothing).  A read already under way passes may_collect false: what it
// allocated is all live.
void mem_reserve(size_t bytes, bool may_collect = true);
// The bytes allocated so far by every thread (0 with TAZU_SYSTEM_ALLOC), for
// a read that measures what it makes.
size_t mem_allocated(void);
// Scratch text memory outside the collector, for a buffer that only the
// call growing it uses (it must never hold an object pointer): grown like
// realloc (a null block is allocated; on failure the block is left as it
// was and must still be released), released with mem_scratch_free.
char *mem_scratch_realloc(char *block, size_t bytes);
void mem_scratch_free(char *block);
// A text buffer of the calling thread's own, of thread_text_bytes, for a
// text that a call hands back valid until the same thread's next such call
// (the same buffer every time; it lives as long as the thread, then serves
// the next thread that starts).  Null only when the thread's first request
// finds no memory (reported).
constexpr size_t thread_text_bytes = 512;
char *mem_thread_text(void);

// While one is in scope, this thread's reports of running out wait, and the
// first of them is written once the outermost one ends: a caller that holds
// a lock a message handler's own calls may need (the symbol table's) makes
// one before it takes the lock, so that the report comes after the lock is
// let go.  The failing request still returns null at once.
class held_reports {
 public:
  held_reports();
  ~held_reports();
  held_reports(const held_reports &) = delete;
  held_reports &operator=(const held_reports &) = delete;

 private:
  bool outer_;  // held already by an enclosing one
};

// ---- the kept length ----
// On 64-bit targets the record has four bytes of padding after count, in a
// word the collector never scans: the length goes there.  A short text is
// the object's own when its pointer is that of the text area right after
// the record and its payload word (alloc.cc).  Elsewhere (32-bit records
// have no padding, and the system allocator's texts are blocks of their
// own) the length is not kept.
#if !defined(TAZU_SYSTEM_ALLOC) && UINTPTR_MAX > 0xFFFFFFFFu
#define TAZU_TEXT_LENGTH_KEPT 1
constexpr size_t kept_length_offset = offsetof(object, count) + sizeof(int32_t);
static_assert(kept_length_offset + sizeof(uint32_t) <= sizeof(object));
constexpr size_t own_text_offset = sizeof(object) + sizeof(void *);

// What every record holds there until the layer copies a short text into
// the record's own block: a text that a host points at the bytes after the
// record (a payload word of its own, or the block that happens to follow)
// is not one whose length the layer knows.
constexpr uint32_t kept_length_none = UINT32_MAX;
inline void keep_text_length(void *block, uint32_t length) {
  memcpy(static_cast<char *>(block) + kept_length_offset, &length, sizeof length);
}

inline size_t mem_text_length(const object *o) {
  const char *block = reinterpret_cast<const char *>(o);
  const char *text = *reinterpret_cast<const char *const *>(o->value);
  if (text != block + own_text_offset) return mem_text_length_unknown;
  uint32_t length;
  memcpy(&length, block + kept_length_offset, sizeof length);
  return length == kept_length_none ? mem_text_length_unknown : length;
}
#else
inline size_t mem_text_length(const object *) { return mem_text_length_unknown; }
#endif

#ifdef TAZU_FAULT_INJECTION
// Test builds only (-DTAZU_FAULT_INJECTION=ON); never in a normal build.
// Every request to the functions above that allocate counts as one
// allocation.  mem_fail_allocation(k) makes the k-th request from now fail
// as if the collector had no memory (1: the next one); 0 disarms.  Only that
// one request fails.
void mem_fail_allocation(unsigned long k);
// The number of allocation requests made so far.
unsigned long mem_allocation_count(void);
#endif

#endif  // TAZU_ALLOC_H
