// core/object.cc - the object record's allocator, text copying, type names,
// error reporting, the exported globals and start-up.
// Memory: records and payloads are scanning collector memory, texts
// pointer-free collector memory; nothing here is freed.
#include "tazu.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "alloc.h"
#include "layout.h"
#include "messages.h"

object *NIL = nullptr;
object *T = nullptr;
object *default_environment = nullptr;

namespace {

constexpr const char *type_names[] = {"SYMBOL", "STRING",   "INTEGER",     "ARRAY",
                                      "CONS",   "FUNCTION", "ENVIRONMENT", "OPAQUE"};
static_assert(sizeof(type_names) / sizeof(type_names[0]) == OPAQUE);

// type_str's scratch for codes outside the table, one per thread.
TAZU_THREAD_LOCAL char unknown_type_buffer[32];

}  // namespace

// ---- the message path ----
// Every message of the library passes here, on the thread whose call wrote
// it, from any number of threads at once.  With no handler it goes to the
// standard error stream exactly as it always has, text and newline in one
// locked write; with one, the handler gets the whole formatted text, from a
// stack buffer when it fits and from scratch memory when it does not.  The
// handler and its data are read together under a lock that is never held
// while a handler runs.

namespace {

pthread_mutex_t handler_lock = PTHREAD_MUTEX_INITIALIZER;
tazu_message_fn message_handler = nullptr;
void *message_data = nullptr;
uint64_t message_total = 0;  // counted atomically: any thread may write one

// The tally of the message_tally in scope on this thread, if any.
TAZU_THREAD_LOCAL size_t *tally_in_scope = nullptr;

void deliver_message(const tazu_position *where, const char *fmt, va_list ap) {
  __atomic_fetch_add(&message_total, 1, __ATOMIC_RELAXED);
  size_t *tally = tally_in_scope;
  if (tally != nullptr) ++*tally;
  pthread_mutex_lock(&handler_lock);
  tazu_message_fn handler = message_handler;
  void *data = message_data;
  pthread_mutex_unlock(&handler_lock);
  if (handler == nullptr) {
    flockfile(stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    funlockfile(stderr);
    return;
  }
  // What the handler's own calls write is theirs, not the tally's.
  tally_in_scope = nullptr;
  char local[256];
  va_list again;
  va_copy(again, ap);
  int n = vsnprintf(local, sizeof local, fmt, ap);
  if (n < 0) local[0] = '\0';
  char *whole = nullptr;
  if (n >= 0 && static_cast<size_t>(n) >= sizeof local) {
    // Longer than the buffer: format it whole in scratch memory.  Should
    // that fail, the cut text is still better than none.
    if ((whole = mem_scratch_realloc(nullptr, static_cast<size_t>(n) + 1)) != nullptr)
      vsnprintf(whole, static_cast<size_t>(n) + 1, fmt, again);
  }
  va_end(again);
  handler(whole != nullptr ? whole : local, where, data);
  mem_scratch_free(whole);
  tally_in_scope = tally;
}

}  // namespace

message_tally::message_tally(size_t *tally) : outer_(tally_in_scope) { tally_in_scope = tally; }

message_tally::~message_tally() { tally_in_scope = outer_; }

object *tazu_error(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  deliver_message(nullptr, fmt, ap);
  va_end(ap);
  return NIL;
}

object *report_at(const tazu_position *where, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  deliver_message(where, fmt, ap);
  va_end(ap);
  return NIL;
}

uint64_t messages_written() { return __atomic_load_n(&message_total, __ATOMIC_RELAXED); }

uint64_t tazu_message_count(void) { return messages_written(); }

const char *tazu_version(void) { return TAZU_VERSION; }

void tazu_set_message_handler(tazu_message_fn fn, void *data) {
  pthread_mutex_lock(&handler_lock);
  message_handler = fn;
  message_data = fn != nullptr ? data : nullptr;
  pthread_mutex_unlock(&handler_lock);
}

object *oalloc(int32_t type, int32_t count, ...) {
  va_list ap;
  va_start(ap, count);
  object *o;
  if (type == INTEGER) {
    int32_t n = static_cast<int32_t>(va_arg(ap, int));
    if ((o = mem_object(INTEGER, count, 0)) != nullptr) o->value = n;
  } else {
    // An empty payload still gets a word, so that value points to a block.
    int32_t words_wanted = type == ARRAY ? 2 : (count < 0 ? 0 : count);
    o = mem_object(type, count, words_wanted != 0 ? static_cast<size_t>(words_wanted) : 1);
    if (o != nullptr) {
      intptr_t *payload = reinterpret_cast<intptr_t *>(o->value);
      for (int32_t i = 0; i < words_wanted; i++) payload[i] = va_arg(ap, intptr_t);
    }
  }
  va_end(ap);
  return o;
}

char *scopy(const char *text) {
  if (text == nullptr) return nullptr;
  size_t n = strlen(text) + 1;
  char *copy = mem_alloc_text(n);
  if (copy != nullptr) memcpy(copy, text, n);
  return copy;
}

const char *type_str(object *o) {
  if (o == nullptr) return "NIL";
  if (o->type >= SYMBOL && o->type <= OPAQUE) return type_names[o->type - 1];
  snprintf(unknown_type_buffer, sizeof unknown_type_buffer, "<UNKNOWN %d>", o->type);
  // Messages hand the name straight to a %s: when memory runs out the name
  // is still given, in the buffer the next such call overwrites.
  const char *copy = scopy(unknown_type_buffer);
  return copy != nullptr ? copy : unknown_type_buffer;
}

int32_t objtype(object *o) { return o ? o->type : 0; }

namespace {

name_space *make_namespace(int32_t kind) {
  name_space *ns = static_cast<name_space *>(mem_alloc(sizeof(name_space)));
  if (ns != nullptr) ns->kind = kind;
  return ns;
}

}  // namespace

// Nothing is replaced unless everything was made: after a failure the
// library stays as it was (before a first success, not started).
object *tazu_init(void) {
  mem_init();
  object *t = make_symbol("T");
  if (t == NIL) return NIL;
  name_space *ns0 = make_namespace(0);
  if (ns0 == nullptr) return NIL;
  name_space *ns1 = make_namespace(1);
  if (ns1 == nullptr) return NIL;
  name_space *ns2 = make_namespace(2);
  if (ns2 == nullptr) return NIL;
  object *env = oalloc(ENVIRONMENT, 3, ns0, ns1, ns2);
  if (env == NIL) return NIL;
  T = t;
  default_environment = env;
  return env;
}
