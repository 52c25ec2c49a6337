// core/alloc.cc - the one allocation layer of the library (rules in alloc.h).
// The normal build hands every request to the collector.  With
// TAZU_SYSTEM_ALLOC the blocks come from calloc/realloc and are never
// freed, so that AddressSanitizer knows the bounds of each of them.
#include "alloc.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "layout.h"
#include "messages.h"
#include "tazu.h"

#ifdef TAZU_SYSTEM_ALLOC
#include <malloc.h>
#else
#include <gc/gc.h>
#include <gc/gc_inline.h>
#include <gc/gc_mark.h>
#endif

// ---- every request passes here ----
namespace {

// The test builds' counters are shared by every thread.
#ifdef TAZU_FAULT_INJECTION
unsigned long allocations_made;
unsigned long failing_allocation;
#endif
#if defined(TAZU_GC_STRESS) && !defined(TAZU_SYSTEM_ALLOC)
unsigned stress_allocations;
#endif

// True when this request must fail although memory may be there (fault
// injection).  TAZU_GC_STRESS: a full collection every 256 requests, so that
// an object pointer kept where the collector does not look is soon freed.
inline bool refused() {
#if defined(TAZU_GC_STRESS) && !defined(TAZU_SYSTEM_ALLOC)
  if (__atomic_add_fetch(&stress_allocations, 1, __ATOMIC_RELAXED) % 256 == 0) GC_gcollect();
#endif
#ifdef TAZU_FAULT_INJECTION
  unsigned long made = __atomic_add_fetch(&allocations_made, 1, __ATOMIC_RELAXED);
  unsigned long failing = made;
  if (__atomic_compare_exchange_n(&failing_allocation, &failing, 0, false, __ATOMIC_RELAXED,
                                  __ATOMIC_RELAXED))
    return true;
#endif
  return false;
}

// A thread that holds back its reports of running out (see held_reports).
TAZU_THREAD_LOCAL bool reports_held = false;
TAZU_THREAD_LOCAL bool report_waiting = false;

template <typename P>
[[gnu::cold, gnu::noinline]] P *out_of_memory() {
  if (reports_held)
    report_waiting = true;
  else
    tazu_error(msg_out_of_memory);
  return nullptr;
}

// The block itself, or the report when there is none.
template <typename P>
inline P *checked(void *block) {
  return block != nullptr ? static_cast<P *>(block) : out_of_memory<P>();
}

#ifndef TAZU_SYSTEM_ALLOC
// The collector could not satisfy a request.  What the last collection
// kept may be garbage by now (a call that failed has dropped what it was
// building, and the collector grows no further once its heap is capped), so
// collect once and try again before giving up: the call after a failure
// then works without the host doing anything.
template <typename F>
[[gnu::cold, gnu::noinline]] void *after_collecting(F allocate) {
  GC_gcollect();
  return allocate();
}

// allocate(), tried again after a collection when it gives nothing.
template <typename F>
inline void *with_retry(F allocate) {
  void *block = allocate();
  return __builtin_expect(block != nullptr, true) ? block : after_collecting(allocate);
}
#endif

}  // namespace

#ifdef TAZU_FAULT_INJECTION
void mem_fail_allocation(unsigned long k) {
  unsigned long made = __atomic_load_n(&allocations_made, __ATOMIC_RELAXED);
  __atomic_store_n(&failing_allocation, k == 0 ? 0 : made + k, __ATOMIC_RELAXED);
}
unsigned long mem_allocation_count(void) {
  return __atomic_load_n(&allocations_made, __ATOMIC_RELAXED);
}
#endif

held_reports::held_reports() : outer_(reports_held) { reports_held = true; }

held_reports::~held_reports() {
  reports_held = outer_;
  if (!outer_ && report_waiting) {
    report_waiting = false;
    tazu_error(msg_out_of_memory);
  }
}

char *mem_scratch_realloc(char *block, size_t bytes) {
  if (refused()) return out_of_memory<char>();
  return checked<char>(realloc(block, bytes ? bytes : 1));
}

void mem_scratch_free(char *block) { free(block); }

#ifndef TAZU_SYSTEM_ALLOC
// ---- object blocks ----
// Objects of one or two payload words (symbols, strings, integers, conses,
// arrays, opaque pointers: nearly every object) come from two block kinds of
// the layer's own, taken from lists that the collector fills a heap block at
// a time, kept per thread (below) and linked through word 0 of their blocks.
// A kind tells the collector which words of its blocks to scan:
//   pair kind:   word 0 (the link, then the type), 1 (value), 3, 4 (the two
//                payload words): a record and its two payload words.
//   single kind: words 0, 1 and 3 (the one payload word); what follows is
//                the object's own text, never scanned.
// A pair is marked by a procedure of its own that pushes the car last, so
// that the collector takes it (most often an atom) before the cdr: along a
// long list the mark stack stays a few entries deep, where scanning in word
// order would leave every car of the list waiting on it.
// Every other object is one ordinary scanning block.  The kinds' blocks are
// exactly a whole number of granules: the collector's extra byte at the end
// of its own blocks, for pointers just past an object, is of no use to
// records that nothing points past.
namespace {

constexpr size_t granule = GC_GRANULE_BYTES;
constexpr size_t word = sizeof(GC_word);
static_assert(sizeof(object) == 3 * word, "record layout assumed by the kinds");
static_assert(sizeof(object *) == word && sizeof(char *) == word);

constexpr size_t granules_for(size_t bytes) { return (bytes + granule - 1) / granule; }

constexpr size_t pair_bytes = sizeof(object) + 2 * word;
constexpr size_t pair_granules = granules_for(pair_bytes);
constexpr size_t single_bytes_max = 256;  // single blocks up to this size
constexpr size_t single_granules_min = granules_for(sizeof(object) + word);
constexpr size_t single_granules_max = single_bytes_max / granule;

constexpr GC_word word_bit(int i) { return GC_word{1} << (8 * sizeof(GC_word) - 1 - i); }
constexpr GC_word single_descriptor = word_bit(0) | word_bit(1) | word_bit(3) | GC_DS_BITMAP;

// The pair kind's mark procedure.  A value pointing to the block's own
// payload needs no push.
GC_ms_entry *mark_pair(GC_word *w, GC_ms_entry *top, GC_ms_entry *limit, GC_word) {
  top = GC_MARK_AND_PUSH(reinterpret_cast<void *>(w[4]), top, limit,
                         reinterpret_cast<void **>(w + 4));
  if (w[1] != reinterpret_cast<GC_word>(w + 3))
    top = GC_MARK_AND_PUSH(reinterpret_cast<void *>(w[1]), top, limit,
                           reinterpret_cast<void **>(w + 1));
  top = GC_MARK_AND_PUSH(reinterpret_cast<void *>(w[0]), top, limit, reinterpret_cast<void **>(w));
  return GC_MARK_AND_PUSH(reinterpret_cast<void *>(w[3]), top, limit,
                          reinterpret_cast<void **>(w + 3));
}

int pair_kind;
int single_kind;

void start_kinds() {
  if (!GC_is_init_called()) GC_init();
  GC_word pair_descriptor = GC_MAKE_PROC(GC_new_proc(mark_pair), 0);
  pair_kind = static_cast<int>(GC_new_kind(GC_new_free_list(), pair_descriptor, 0, 1));
  single_kind = static_cast<int>(GC_new_kind(GC_new_free_list(), single_descriptor, 0, 1));
}

}  // namespace
#else
namespace {
void start_kinds() {}
}  // namespace
#endif

namespace {

// ---- what each thread keeps ----
// Each thread takes its small blocks from batches of its own (in the
// collector's build), so that threads on their own data allocate without
// waiting for each other: the collector's lock is taken once a batch, not
// once a block.  A batch's blocks are not yet objects, and the collector
// must see them, or it would hand a waiting block out a second time; it
// does not scan thread-local storage, so the lists are kept in a record in
// collector memory linked from a registry in the data segment, and the
// thread keeps only a pointer to its record.  When a thread ends, its
// record, with the blocks still on its lists, goes back to the registry for
// the next thread that allocates: there are never more records than threads
// that allocated at the same time.
struct thread_record {
#ifndef TAZU_SYSTEM_ALLOC
  void *pairs;
  void *singles[single_granules_max + 1];  // by granules
#endif
  char *text;           // mem_thread_text's buffer
  thread_record *next;  // in the registry
  bool in_use;          // by a live thread
};

thread_record *registry;  // a root: every record ever made
pthread_mutex_t registry_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_key_t record_key;  // its destructor gives a record back
bool record_key_made = false;
TAZU_THREAD_LOCAL thread_record *thread_rec = nullptr;

pthread_once_t started = PTHREAD_ONCE_INIT;

// A thread ends: its record goes back to the registry.
void give_back(void *rec) {
  thread_rec = nullptr;
  pthread_mutex_lock(&registry_lock);
  static_cast<thread_record *>(rec)->in_use = false;
  pthread_mutex_unlock(&registry_lock);
}

void start_kinds();

void start() {
  start_kinds();
  // Without the key (none left), a record is not given back when its
  // thread ends: it stays in the registry, in use.
  record_key_made = pthread_key_create(&record_key, give_back) == 0;
}

// A record and its text buffer, both made at once: a thread that has a
// record never needs memory for its buffer.  Null when memory ran out.
thread_record *new_record() {
#ifdef TAZU_SYSTEM_ALLOC
  char *text = static_cast<char *>(calloc(1, thread_text_bytes));
  thread_record *rec =
      text != nullptr ? static_cast<thread_record *>(calloc(1, sizeof(thread_record))) : nullptr;
#else
  char *text = static_cast<char *>(with_retry([] { return GC_MALLOC_ATOMIC(thread_text_bytes); }));
  thread_record *rec = text != nullptr ? static_cast<thread_record *>(with_retry(
                                             [] { return GC_MALLOC(sizeof(thread_record)); }))
                                       : nullptr;
#endif
  if (rec != nullptr) rec->text = text;
  return rec;
}

// The calling thread's first request: a record left by a thread that
// ended, or a new one.  Null when memory ran out (not reported).
[[gnu::cold, gnu::noinline]] thread_record *attach_thread() {
  mem_init();
  thread_record *rec = nullptr;
  pthread_mutex_lock(&registry_lock);
  for (thread_record *r = registry; r != nullptr; r = r->next) {
    if (!r->in_use) {
      rec = r;
      rec->in_use = true;
      break;
    }
  }
  pthread_mutex_unlock(&registry_lock);
  if (rec == nullptr) {
    rec = new_record();
    if (rec == nullptr) return nullptr;
    rec->in_use = true;
    pthread_mutex_lock(&registry_lock);
    rec->next = registry;
    registry = rec;
    pthread_mutex_unlock(&registry_lock);
  }
  if (record_key_made) pthread_setspecific(record_key, rec);
  thread_rec = rec;
  return rec;
}

inline thread_record *this_thread() {
  thread_record *rec = thread_rec;
  return __builtin_expect(rec != nullptr, true) ? rec : attach_thread();
}

}  // namespace

void mem_init(void) { pthread_once(&started, start); }

char *mem_thread_text() {
  thread_record *rec = this_thread();
  return rec != nullptr ? rec->text : out_of_memory<char>();
}

#ifdef TAZU_SYSTEM_ALLOC

void *mem_alloc(size_t bytes) {
  if (refused()) return out_of_memory<void>();
  return checked<void>(calloc(1, bytes ? bytes : 1));
}

char *mem_alloc_text(size_t bytes) { return static_cast<char *>(mem_alloc(bytes)); }

void *mem_alloc_held(size_t bytes) { return mem_alloc(bytes); }

namespace {
char *mem_alloc_text_held(size_t bytes) { return mem_alloc_text(bytes); }
}  // namespace

size_t mem_size(const void *block) {
  return block ? malloc_usable_size(const_cast<void *>(block)) : 0;
}

void mem_reserve(size_t, bool) {}

size_t mem_allocated(void) { return 0; }

// Record and payload are two blocks here, so that each has exact bounds.
object *mem_object(int32_t type, int32_t count, size_t payload_words) {
  object *o = static_cast<object *>(mem_alloc(sizeof(object)));
  if (o == nullptr) return nullptr;
  if (payload_words != 0) {
    void *payload = mem_alloc(payload_words * sizeof(object *));
    if (payload == nullptr) return nullptr;
    o->value = reinterpret_cast<intptr_t>(payload);
  }
  o->type = type;
  o->count = count;
  return o;
}

object *mem_pair(int32_t type, object *first, object *second) {
  object *o = mem_object(type, 2, 2);
  if (o == nullptr) return nullptr;
  reinterpret_cast<object **>(o->value)[0] = first;
  reinterpret_cast<object **>(o->value)[1] = second;
  return o;
}

object *mem_text_object(int32_t type, size_t text_bytes) {
  object *o = mem_object(type, 1, 1);
  if (o == nullptr || text_bytes == 0) return o;
  char *text = mem_alloc_text(text_bytes);
  if (text == nullptr) return nullptr;
  reinterpret_cast<char **>(o->value)[0] = text;
  return o;
}

#else

namespace {

// One thread at a time takes a batch.  Taking one holds the collector's
// allocation lock (and, with parallel marking, its mark lock); with many
// threads allocating, handing those locks from thread to thread through the
// kernel costs more than waiting for a turn here, where the lock spins a
// little before it sleeps (bench/threads_bench: reading with 8 threads went
// from 0.4-0.6 to 0.8-1.4 times one thread's throughput).
#ifdef PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP
pthread_mutex_t refill_lock = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
#else
pthread_mutex_t refill_lock = PTHREAD_MUTEX_INITIALIZER;
#endif

// A block waiting on a list is scanned like a live one, so what a reused
// block still held would keep what it points to alive while it waits: the
// kinds are made with the collector clearing their blocks as it sweeps them
// into a batch, in the pass that links them anyway.  Should the collector
// have no batch, one block through GC_generic_malloc gives its
// out-of-memory handler a chance.
[[gnu::noinline]] void *refill(void **list, size_t granules, bool pair) {
  int kind = pair ? pair_kind : single_kind;
  size_t bytes = granules * granule;
  pthread_mutex_lock(&refill_lock);
  GC_generic_malloc_many(bytes, kind, list);
  pthread_mutex_unlock(&refill_lock);
  if (*list == nullptr) {
    void *block = with_retry([=] { return GC_generic_malloc(bytes, kind); });
    if (block == nullptr) return nullptr;
    GC_NEXT(block) = nullptr;
    *list = block;
  }
  return *list;
}

// The slow path of taking a block: the thread's first request, or its list
// is empty.  Null when the collector has none.
[[gnu::noinline]] GC_word *take_slowly(size_t granules, bool pair) {
  thread_record *rec = this_thread();
  if (rec == nullptr) return nullptr;
  void **list = pair ? &rec->pairs : &rec->singles[granules];
  void *block = *list;
  if (block == nullptr && (block = refill(list, granules, pair)) == nullptr) return nullptr;
  *list = GC_NEXT(block);
  GC_NEXT(block) = nullptr;
  return static_cast<GC_word *>(block);
}

// A block off the thread's list, word 0 cleared; null when the collector
// has none.  The common case calls nothing.
inline GC_word *take(size_t granules, bool pair) {
  thread_record *rec = thread_rec;
  if (__builtin_expect(rec != nullptr, true)) {
    void **list = pair ? &rec->pairs : &rec->singles[granules];
    void *block = *list;
    if (__builtin_expect(block != nullptr, true)) {
      *list = GC_NEXT(block);
      GC_NEXT(block) = nullptr;
      return static_cast<GC_word *>(block);
    }
  }
  return take_slowly(granules, pair);
}

inline object *record(GC_word *block, int32_t type, int32_t count, intptr_t value) {
  object *o = reinterpret_cast<object *>(block);
  o->type = type;
  o->value = value;
  o->count = count;
#ifdef TAZU_TEXT_LENGTH_KEPT
  keep_text_length(block, kept_length_none);
#endif
  return o;
}

inline object *pair(int32_t type, int32_t count, object *first, object *second) {
  GC_word *block = take(pair_granules, true);
  if (block == nullptr) return out_of_memory<object>();
  object **payload = reinterpret_cast<object **>(block + 3);
  payload[0] = first;
  payload[1] = second;
  return record(block, type, count, reinterpret_cast<intptr_t>(payload));
}

// A single-kind block of at least bytes (at most single_bytes_max).
inline GC_word *single(size_t bytes) {
  size_t granules = granules_for(bytes);
  if (granules < single_granules_min) granules = single_granules_min;
  GC_word *block = take(granules, false);
  return block != nullptr ? block : out_of_memory<GC_word>();
}

}  // namespace

void *mem_alloc(size_t bytes) {
  if (refused()) return out_of_memory<void>();
  return checked<void>(with_retry([=] { return GC_MALLOC(bytes); }));
}

char *mem_alloc_text(size_t bytes) {
  if (refused()) return out_of_memory<char>();
  return checked<char>(with_retry([=] { return GC_MALLOC_ATOMIC(bytes); }));
}

void *mem_alloc_held(size_t bytes) {
  if (refused()) return out_of_memory<void>();
  return checked<void>(with_retry([=] { return GC_MALLOC_IGNORE_OFF_PAGE(bytes); }));
}

namespace {
char *mem_alloc_text_held(size_t bytes) {
  if (refused()) return out_of_memory<char>();
  return checked<char>(with_retry([=] { return GC_MALLOC_ATOMIC_IGNORE_OFF_PAGE(bytes); }));
}
}  // namespace

size_t mem_size(const void *block) { return block ? GC_size(block) : 0; }

// Below this the heap grows as the collector sees fit: a small read is best
// served by a small heap that the collector recycles while it stays in the
// caches.
constexpr size_t reserve_at_least = 1 << 20;

size_t mem_allocated(void) { return GC_get_total_bytes(); }

void mem_reserve(size_t bytes, bool may_collect) {
  if (bytes < reserve_at_least) return;
  size_t free_bytes = GC_get_free_bytes();
  if (free_bytes >= bytes) return;
  // A collection now, before the objects are made, gives back what earlier
  // calls dropped and marks only what the host holds; one during the read
  // would also mark the objects being read, all of them live, and free none
  // of them.  With that much allocated since the last collection, the
  // collector would soon collect anyway.
  if (may_collect && GC_get_bytes_since_gc() >= bytes - free_bytes) {
    GC_gcollect();
    free_bytes = GC_get_free_bytes();
    if (free_bytes >= bytes) return;
  }
  // What the read then leaves unused stays free heap for what follows, and
  // the collector unmaps free heap that several collections in a row find
  // unused.
  GC_expand_hp(bytes - free_bytes);
}

object *mem_object(int32_t type, int32_t count, size_t payload_words) {
  if (refused()) return out_of_memory<object>();
  if (payload_words == 2) return pair(type, count, nullptr, nullptr);
  if (payload_words <= 1) {
    GC_word *block = single(sizeof(object) + word);
    if (block == nullptr) return nullptr;
    return record(block, type, count, payload_words ? reinterpret_cast<intptr_t>(block + 3) : 0);
  }
  size_t bytes = sizeof(object) + payload_words * word;
  GC_word *block = static_cast<GC_word *>(with_retry([=] { return GC_MALLOC(bytes); }));
  if (block == nullptr) return out_of_memory<object>();
  return record(block, type, count, reinterpret_cast<intptr_t>(block + 3));
}

namespace {

[[gnu::noinline]] object *pair_slowly(int32_t type, object *first, object *second) {
  if (refused()) return out_of_memory<object>();
  return pair(type, 2, first, second);
}

}  // namespace

// The builds that count or refuse requests take every one through the slow
// paths, where refused() is asked.
#if !defined(TAZU_FAULT_INJECTION) && !defined(TAZU_GC_STRESS)
#define TAZU_FAST_CONS 1
#endif

object *mem_pair(int32_t type, object *first, object *second) {
#ifdef TAZU_FAST_CONS
  thread_record *rec = thread_rec;
  if (__builtin_expect(rec != nullptr && rec->pairs != nullptr, true)) {
    GC_word *block = static_cast<GC_word *>(rec->pairs);
    rec->pairs = GC_NEXT(block);
    object **payload = reinterpret_cast<object **>(block + 3);
    payload[0] = first;
    payload[1] = second;
    block[0] = 0;
    return record(block, type, 2, reinterpret_cast<intptr_t>(payload));
  }
#endif
  return pair_slowly(type, first, second);
}

namespace {

#ifdef TAZU_TEXT_LENGTH_KEPT
static_assert(own_text_offset == 4 * word, "the text area follows the record and its payload");
// A block ends on a granule: the text area's first text_padding bytes are
// inside it, for a text of any length.
static_assert(granule >= text_padding);
#endif

inline object *text_object(int32_t type, size_t text_bytes) {
  size_t bytes = sizeof(object) + word + text_bytes;
  GC_word *block;
  char *text = nullptr;
  bool own = bytes <= single_bytes_max;
  if (own) {
    if ((block = single(bytes)) == nullptr) return nullptr;
    if (text_bytes != 0) text = reinterpret_cast<char *>(block + 4);
  } else {
    // A long text is a block of its own, so that the record stays small.
    text = static_cast<char *>(with_retry([=] { return GC_MALLOC_ATOMIC(text_bytes); }));
    if (text == nullptr) return out_of_memory<object>();
    if ((block = single(sizeof(object) + word)) == nullptr) return nullptr;
  }
  block[3] = reinterpret_cast<GC_word>(text);
  object *o = record(block, type, 1, reinterpret_cast<intptr_t>(block + 3));
#ifdef TAZU_TEXT_LENGTH_KEPT
  if (own && text_bytes != 0) keep_text_length(block, static_cast<uint32_t>(text_bytes - 1));
#endif
  return o;
}

}  // namespace

object *mem_text_object(int32_t type, size_t text_bytes) {
  if (refused()) return out_of_memory<object>();
  return text_object(type, text_bytes);
}

// The atom and its cell in one go: the thread's lists are looked up once.
object *mem_cons_with_atom(int32_t type, size_t text_bytes) {
  if (refused()) return out_of_memory<object>();
  object *atom;
  if (type == INTEGER) {
    GC_word *block = single(sizeof(object) + word);
    atom = block != nullptr ? record(block, INTEGER, 1, 0) : nullptr;
  } else {
    atom = text_object(type, text_bytes);
  }
  if (atom == nullptr) return nullptr;
  if (refused()) return out_of_memory<object>();
  return pair(CONS, 2, atom, nullptr);
}

namespace {

// Copies a text of length bytes and its NUL to a text area of the layer's
// own (at least text_padding bytes): a short text from a padded source in
// one fixed-size move.
inline void put_text(char *to, const char *text, size_t length, bool padded) {
#ifdef TAZU_TEXT_LENGTH_KEPT
  if (padded && length < text_padding) {
    memcpy(to, text, text_padding);
    to[length] = '\0';
    return;
  }
#else
  (void)padded;
#endif
  memcpy(to, text, length);
  to[length] = '\0';
}

[[gnu::noinline]] object *cons_with_long_text(int32_t type, const char *text, size_t length) {
  object *cell = mem_cons_with_atom(type, length == 0 ? 0 : length + 1);
  if (cell != nullptr && length != 0)
    put_text(reinterpret_cast<char **>(car_of(cell)->value)[0], text, length, false);
  return cell;
}

[[gnu::noinline]] object *cons_with_text_slowly(int32_t type, const char *text, size_t length,
                                                bool padded) {
  size_t bytes = sizeof(object) + word + length + 1;
  if (length == 0 || bytes > single_bytes_max) return cons_with_long_text(type, text, length);
  if (refused()) return out_of_memory<object>();
  GC_word *block = single(bytes);
  if (block == nullptr) return nullptr;
  char *to = reinterpret_cast<char *>(block + 4);
  put_text(to, text, length, padded);
  block[3] = reinterpret_cast<GC_word>(to);
  object *atom = record(block, type, 1, reinterpret_cast<intptr_t>(block + 3));
#ifdef TAZU_TEXT_LENGTH_KEPT
  keep_text_length(block, static_cast<uint32_t>(length));
#endif
  if (refused()) return out_of_memory<object>();
  return pair(CONS, 2, atom, nullptr);
}

[[gnu::noinline]] object *cons_with_integer_slowly(int32_t value) {
  if (refused()) return out_of_memory<object>();
  GC_word *block = single(sizeof(object) + word);
  if (block == nullptr) return nullptr;
  object *atom = record(block, INTEGER, 1, value);
  if (refused()) return out_of_memory<object>();
  return pair(CONS, 2, atom, nullptr);
}

// The two blocks off the thread's lists when both have one: null, with
// nothing taken, when either is empty.
inline bool take_two(thread_record *rec, size_t granules, GC_word *&atom, GC_word *&cell) {
  if (__builtin_expect(rec == nullptr, false)) return false;
  void *a = rec->singles[granules];
  void *c = rec->pairs;
  if (__builtin_expect(a == nullptr || c == nullptr, false)) return false;
  rec->singles[granules] = GC_NEXT(a);
  rec->pairs = GC_NEXT(c);
  GC_NEXT(a) = nullptr;
  GC_NEXT(c) = nullptr;
  atom = static_cast<GC_word *>(a);
  cell = static_cast<GC_word *>(c);
  return true;
}

inline object *atom_cell(GC_word *cell, object *atom) {
  object **payload = reinterpret_cast<object **>(cell + 3);
  payload[0] = atom;
  payload[1] = nullptr;
  return record(cell, CONS, 2, reinterpret_cast<intptr_t>(payload));
}

}  // namespace

// The reader's common cases, made in one go with no call: a short text from
// a padded source, or an integer, and its cell off the thread's lists.
object *mem_cons_with_text(int32_t type, const char *text, size_t length, bool padded) {
#if defined(TAZU_FAST_CONS) && defined(TAZU_TEXT_LENGTH_KEPT)
  GC_word *atom, *cell;
  if (__builtin_expect(padded && length != 0 && length < text_padding, true) &&
      take_two(thread_rec, granules_for(sizeof(object) + word + length + 1), atom, cell)) {
    char *to = reinterpret_cast<char *>(atom + 4);
    memcpy(to, text, text_padding);
    to[length] = '\0';
    atom[3] = reinterpret_cast<GC_word>(to);
    object *o = record(atom, type, 1, reinterpret_cast<intptr_t>(atom + 3));
    keep_text_length(atom, static_cast<uint32_t>(length));
    return atom_cell(cell, o);
  }
#endif
  return cons_with_text_slowly(type, text, length, padded);
}

object *mem_cons_with_integer(int32_t value) {
#ifdef TAZU_FAST_CONS
  GC_word *atom, *cell;
  if (take_two(thread_rec, single_granules_min, atom, cell))
    return atom_cell(cell, record(atom, INTEGER, 1, value));
#endif
  return cons_with_integer_slowly(value);
}

#endif

// ---- growing ----
// A grown block is a new one of the same allocator, and the old block is
// left as it was (never freed here: a host may still hold a pointer to it).
namespace {

template <typename P>
P *grown(P *block, size_t bytes, P *(*allocate)(size_t)) {
  if (block == nullptr) return allocate(bytes);
  size_t old = mem_size(block);
  if (bytes <= old) return block;
  P *bigger = allocate(bytes);
  if (bigger != nullptr) memcpy(bigger, block, old);
  return bigger;
}

}  // namespace

void *mem_realloc(void *block, size_t bytes) { return grown(block, bytes, mem_alloc); }

char *mem_realloc_text(char *block, size_t bytes) { return grown(block, bytes, mem_alloc_text); }

char *mem_realloc_text_held(char *block, size_t bytes) {
  return grown(block, bytes, mem_alloc_text_held);
}

#ifdef TAZU_SYSTEM_ALLOC
object *mem_cons_with_atom(int32_t type, size_t text_bytes) {
  object *atom = type == INTEGER ? mem_object(INTEGER, 1, 0) : mem_text_object(type, text_bytes);
  if (atom == nullptr) return nullptr;
  return mem_pair(CONS, atom, nullptr);
}

object *mem_cons_with_text(int32_t type, const char *text, size_t length, bool) {
  object *cell = mem_cons_with_atom(type, length == 0 ? 0 : length + 1);
  if (cell != nullptr && length != 0) {
    char *to = reinterpret_cast<char **>(car_of(cell)->value)[0];
    memcpy(to, text, length);
    to[length] = '\0';
  }
  return cell;
}

object *mem_cons_with_integer(int32_t value) {
  object *cell = mem_cons_with_atom(INTEGER, 0);
  if (cell != nullptr) car_of(cell)->value = value;
  return cell;
}
#endif
