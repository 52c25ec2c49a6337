// core/alloc.cc - the one allocation layer of the library.
// The normal build hands every request to the collector.  With
// TAZU_SYSTEM_ALLOC the blocks come from calloc/realloc and are never
// freed, so that AddressSanitizer knows the bounds of each of them.
#include "tazu.h"

#include <stdlib.h>
#include <string.h>

#include "alloc.h"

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

char *mem_scratch_realloc(char *block, size_t bytes) {
  return static_cast<char *>(realloc(block, bytes ? bytes : 1));
}

void mem_scratch_free(char *block) { free(block); }

object *mem_object(int32_t type, int32_t count, size_t payload_words) {
  object *o = static_cast<object *>(mem_alloc(sizeof(object)));
  o->type = type;
  o->count = count;
  if (payload_words != 0)
    o->value = reinterpret_cast<intptr_t>(mem_alloc(payload_words * sizeof(object *)));
  return o;
}

object *mem_pair(int32_t type, object *first, object *second) {
  object *o = mem_object(type, 2, 2);
  object **payload = reinterpret_cast<object **>(o->value);
  payload[0] = first;
  payload[1] = second;
  return o;
}

object *mem_cons_with_atom(int32_t type, size_t text_bytes) {
  object *atom = type == INTEGER ? mem_object(INTEGER, 1, 0) : mem_text_object(type, text_bytes);
  return mem_pair(CONS, atom, NIL);
}

object *mem_text_object(int32_t type, size_t text_bytes) {
  object *o = mem_object(type, 1, 1);
  if (text_bytes != 0) reinterpret_cast<char **>(o->value)[0] = mem_alloc_text(text_bytes);
  return o;
}

#else
#include <gc/gc.h>
#include <gc/gc_inline.h>
#include <gc/gc_mark.h>

// TAZU_GC_STRESS: a full collection every 256 allocations, so that an
// object pointer kept where the collector does not look is soon freed.
namespace {
#ifdef TAZU_GC_STRESS
unsigned stress_allocations;
inline void stress_point() {
  if (++stress_allocations % 256 == 0) GC_gcollect();
}
#else
inline void stress_point() {}
#endif
}  // namespace

void *mem_alloc(size_t bytes) {
  stress_point();
  return GC_MALLOC(bytes);
}

char *mem_alloc_text(size_t bytes) {
  stress_point();
  return static_cast<char *>(GC_MALLOC_ATOMIC(bytes));
}

void *mem_realloc(void *block, size_t bytes) {
  stress_point();
  return GC_REALLOC(block, bytes);
}

char *mem_realloc_text(char *block, size_t bytes) {
  if (block == nullptr) return mem_alloc_text(bytes);
  stress_point();
  return static_cast<char *>(GC_REALLOC(block, bytes));
}

size_t mem_size(const void *block) { return block ? GC_size(block) : 0; }

char *mem_scratch_realloc(char *block, size_t bytes) {
  return static_cast<char *>(realloc(block, bytes ? bytes : 1));
}

void mem_scratch_free(char *block) { free(block); }

// ---- object blocks ----
// Objects come from lists of blocks fetched a heap block at a time and
// rooted here, in the data segment.  Each list is linked through word 0 of
// its blocks.  Two block kinds of their own tell the collector which words
// to scan: a pair block (record and two payload words, as in a cons, and
// possibly the cons's car after them) scans word 0 (the link, then the type
// code) and the two payload words; a text block (a record alone, or a text
// object) scans word 0 only, so that its value, payload and text are never
// taken for pointers.  Every other object is one scanning block.
namespace {

constexpr size_t granule = 16;
constexpr size_t text_granules_max = 8;  // text blocks of up to 128 bytes

constexpr GC_word word_bit(int i) { return GC_word{1} << (8 * sizeof(GC_word) - 1 - i); }
constexpr GC_word pair_descriptor = word_bit(0) | word_bit(3) | word_bit(4) | GC_DS_BITMAP;
constexpr GC_word text_descriptor = word_bit(0) | GC_DS_BITMAP;
static_assert(sizeof(object) == 3 * sizeof(GC_word), "record layout assumed by the kinds");

bool kinds_made = false;
int pair_kind;
int text_kind;
size_t extra_byte;  // the collector's byte past each object
void *pair_blocks[text_granules_max + 1];  // by granules: a cons alone, or with its car
void *text_blocks[text_granules_max + 1];
void *small_blocks[5];  // scanning blocks of 1 to 4 granules

[[gnu::noinline]] void make_kinds() {
  pair_kind = static_cast<int>(GC_new_kind(GC_new_free_list(), pair_descriptor, 0, 0));
  text_kind = static_cast<int>(GC_new_kind(GC_new_free_list(), text_descriptor, 0, 0));
  extra_byte = GC_get_all_interior_pointers() ? 1 : 0;
  kinds_made = true;
}

inline size_t granules_for(size_t bytes) { return (bytes + extra_byte + granule - 1) / granule; }

// The kinds' blocks come uncleared.  A reused pair block may still hold
// the car and cdr it had, which would keep what they point to alive while
// it waits on the list: they are cleared here, the only words scanned
// besides the link.
[[gnu::noinline]] void *refill(void **list, size_t granules, int kind) {
  GC_generic_malloc_many(granules * granule, kind, list);
  if (kind == pair_kind) {
    for (void *block = *list; block != nullptr; block = GC_NEXT(block)) {
      static_cast<void **>(block)[3] = nullptr;
      static_cast<void **>(block)[4] = nullptr;
    }
  }
  return *list;
}

// A block of the kind; null when the collector has no memory.
inline void *take(void **list, size_t granules, int kind) {
  void *block = *list;
  if (block == nullptr && (block = refill(list, granules, kind)) == nullptr) return nullptr;
  *list = GC_NEXT(block);
  GC_NEXT(block) = nullptr;
  return block;
}

// A pair-kind block of granules, or a scanning block of bytes when the
// collector has none of that kind.
inline object *pair_block(size_t granules, size_t bytes) {
  object *o = static_cast<object *>(take(&pair_blocks[granules], granules, pair_kind));
  return o != nullptr ? o : static_cast<object *>(GC_MALLOC(bytes));
}

// Fills a pair block as a record whose two payload words follow it.
inline object *set_pair(object *o, int32_t type, int32_t count, object *first, object *second) {
  object **payload = reinterpret_cast<object **>(o + 1);
  payload[0] = first;
  payload[1] = second;
  o->type = type;
  o->value = reinterpret_cast<intptr_t>(payload);
  o->count = count;
  return o;
}

}  // namespace

object *mem_object(int32_t type, int32_t count, size_t payload_words) {
  stress_point();
  if (!kinds_made) make_kinds();
  size_t bytes = sizeof(object) + payload_words * sizeof(object *);
  size_t granules = granules_for(bytes);
  object *o;
  if (payload_words == 0) {
    o = static_cast<object *>(take(&text_blocks[granules], granules, text_kind));
    if (o == nullptr) o = static_cast<object *>(GC_MALLOC_ATOMIC(bytes));
    o->value = 0;
  } else if (payload_words == 2) {
    return set_pair(pair_block(granules, bytes), type, count, nullptr, nullptr);
  } else {
    o = nullptr;
    if (granules < sizeof small_blocks / sizeof small_blocks[0])
      o = static_cast<object *>(take(&small_blocks[granules], granules, GC_I_NORMAL));
    if (o == nullptr) o = static_cast<object *>(GC_MALLOC(bytes));
    o->value = reinterpret_cast<intptr_t>(o + 1);
  }
  o->type = type;
  o->count = count;
  return o;
}

object *mem_pair(int32_t type, object *first, object *second) {
  stress_point();
  if (!kinds_made) make_kinds();
  constexpr size_t bytes = sizeof(object) + 2 * sizeof(object *);
  return set_pair(pair_block(granules_for(bytes), bytes), type, 2, first, second);
}

object *mem_cons_with_atom(int32_t type, size_t text_bytes) {
  stress_point();
  if (!kinds_made) make_kinds();
  constexpr size_t cons_bytes = sizeof(object) + 2 * sizeof(object *);
  size_t atom_bytes = sizeof(object) + (type == INTEGER ? 0 : sizeof(char *) + text_bytes);
  size_t granules = granules_for(cons_bytes + atom_bytes);
  if (granules > text_granules_max) {
    object *atom = type == INTEGER ? mem_object(INTEGER, 1, 0) : mem_text_object(type, text_bytes);
    return mem_pair(CONS, atom, NIL);
  }
  object *c = pair_block(granules, cons_bytes + atom_bytes);
  object *atom = reinterpret_cast<object *>(reinterpret_cast<object **>(c + 1) + 2);
  atom->type = type;
  atom->count = 1;
  if (type == INTEGER) {
    atom->value = 0;
  } else {
    char **payload = reinterpret_cast<char **>(atom + 1);
    payload[0] = text_bytes != 0 ? reinterpret_cast<char *>(payload + 1) : nullptr;
    atom->value = reinterpret_cast<intptr_t>(payload);
  }
  return set_pair(c, CONS, 2, atom, nullptr);
}

object *mem_text_object(int32_t type, size_t text_bytes) {
  stress_point();
  if (!kinds_made) make_kinds();
  size_t bytes = sizeof(object) + sizeof(char *) + text_bytes;
  size_t granules = granules_for(bytes);
  object *o = nullptr;
  if (granules <= text_granules_max)
    o = static_cast<object *>(take(&text_blocks[granules], granules, text_kind));
  if (o == nullptr) o = static_cast<object *>(GC_MALLOC_ATOMIC(bytes));
  char **payload = reinterpret_cast<char **>(o + 1);
  payload[0] = text_bytes != 0 ? reinterpret_cast<char *>(payload + 1) : nullptr;
  o->type = type;
  o->value = reinterpret_cast<intptr_t>(payload);
  o->count = 1;
  return o;
}
#endif
