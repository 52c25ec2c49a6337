// core/symbols.cc - the symbol table: the namespaces of an environment and
// interning into namespace 0 of default_environment.
// Memory: namespace arrays, symbols and the name index are scanning
// collector memory; symbol names are copied by make_symbol.
// Threads: intern, lookup_symbol and grow_namespace take the table's lock,
// so that any number of threads may intern at once.
#include "tazu.h"

#include <pthread.h>
#include <string.h>

#include "alloc.h"
#include "layout.h"
#include "messages.h"

namespace {

constexpr int32_t namespace_step = 10;  // visible growth of capacity

name_space *namespace_at(object *env, int i) {
  return reinterpret_cast<name_space *>(words(env)[i]);
}

// The namespace record that the name index may describe: namespace 0 of
// the current default_environment, or null when there is none.
name_space *indexed_namespace() {
  object *env = default_environment;
  if (!is_type(env, ENVIRONMENT) || env->value == 0) return nullptr;
  return namespace_at(env, 0);
}

// A slot matches when it holds a SYMBOL; an empty slot (or anything else)
// matches no name.
inline bool holds_symbol(object *o) { return is_type(o, SYMBOL); }

inline const char *name_of(object *sym) { return or_empty(text_of(sym)); }

// Out of memory: the record stays uninitialised and false is answered.
bool ensure_namespace(name_space *ns) {
  if (ns->capacity != 0) return true;
  object **entries = static_cast<object **>(mem_alloc(namespace_step * sizeof(object *)));
  if (entries == nullptr) return false;
  ns->entries = entries;
  ns->capacity = namespace_step;
  ns->count = 0;
  return true;
}

// ---- name index ----
// A hash table beside namespace 0 of default_environment, so that intern
// and lookup_symbol need not scan the slots.  Each table slot keeps a
// name's hash and its entry number plus one (0: free); only the first of
// equal names in slot order is kept.  It records which record it
// describes, with that record's entries pointer and count when it was last
// brought up to date; a lookup on a record it does not describe in all
// three rebuilds it first (for namespace 0) or scans.
//
// A host may change the slots in place without telling it (clear one to
// NIL, store another object, sort them).  What holds then:
// - a hit is checked against the slot it names, which must hold a SYMBOL
//   of that name; when it does not, the answer comes from the scan and the
//   index is rebuilt, so a name present in the slots is always found and
//   intern never enters it twice, and an empty or foreign slot is never
//   read as a symbol;
// - a miss is not checked: a symbol stored into a slot in place, under a
//   name the index has not seen, stays unseen until the next rebuild (the
//   header tells hosts to use intern).
// When its memory cannot be had, the index is dropped and lookups scan.

struct index_slot {
  uint32_t hash;
  int32_t entry;
};

struct name_index {
  name_space *ns;     // the record described
  object **entries;   // its entries pointer when last brought up to date
  int32_t count;      // entries 0 .. count-1 are in the table
  index_slot *slots;  // 2^k slots, at most half of them used
  uint32_t mask;      // slot count - 1
  uint32_t used;
};

name_index the_index;  // kept in the data segment, which the collector scans

uint32_t hash_name(const char *name) {
  uint32_t h = 2166136261u;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++) {
    h ^= *p;
    h *= 16777619u;
  }
  // Spread the high bits into the low ones used by the mask.
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

bool index_describes(const name_space *ns) {
  return the_index.slots != nullptr && the_index.ns == ns && the_index.entries == ns->entries &&
         the_index.count == ns->count;
}

// The entry number of the symbol named name: -1 when the index has none,
// -2 when the slot it names no longer holds a SYMBOL of that name.
int32_t index_find(const char *name, uint32_t hash) {
  object **entries = the_index.entries;
  for (uint32_t i = hash & the_index.mask;; i = (i + 1) & the_index.mask) {
    const index_slot &s = the_index.slots[i];
    if (s.entry == 0) return -1;
    if (s.hash != hash) continue;
    object *sym = entries[s.entry - 1];
    if (!holds_symbol(sym)) return -2;
    const char *found = name_of(sym);
    if (strcmp(found, name) == 0) return s.entry - 1;
    // Another name of the same hash, or a slot changed in place.
    if (hash_name(found) != hash) return -2;
  }
}

void index_place(index_slot *slots, uint32_t mask, uint32_t hash, int32_t entry) {
  uint32_t i = hash & mask;
  while (slots[i].entry != 0) i = (i + 1) & mask;
  slots[i].hash = hash;
  slots[i].entry = entry + 1;
}

void index_drop() { the_index = name_index{}; }

// False when memory ran out; the index is then dropped.
bool index_resize(uint32_t slot_count) {
  index_slot *old = the_index.slots;
  uint32_t old_count = old ? the_index.mask + 1 : 0;
  index_slot *slots = static_cast<index_slot *>(mem_alloc(slot_count * sizeof(index_slot)));
  if (slots == nullptr) {
    index_drop();
    return false;
  }
  uint32_t mask = slot_count - 1;
  for (uint32_t i = 0; i < old_count; i++)
    if (old[i].entry != 0) index_place(slots, mask, old[i].hash, old[i].entry - 1);
  the_index.slots = slots;
  the_index.mask = mask;
  return true;
}

// Adds entry number entry under its name unless an earlier entry has it.
// False, with the index dropped, when memory ran out or the index meets a
// slot changed in place.
bool index_add(int32_t entry) {
  object *sym = the_index.entries[entry];
  if (!holds_symbol(sym)) return true;
  const char *name = name_of(sym);
  uint32_t hash = hash_name(name);
  int32_t found = index_find(name, hash);
  if (found >= 0) return true;
  if (found == -2) {
    index_drop();
    return false;
  }
  if ((the_index.used + 1) * 2 > the_index.mask + 1 && !index_resize((the_index.mask + 1) * 2))
    return false;
  index_place(the_index.slots, the_index.mask, hash, entry);
  the_index.used++;
  return true;
}

// Makes the index describe ns as it is now; false when memory ran out (the
// index is dropped).
bool index_rebuild(name_space *ns) {
  int32_t count = ns->entries != nullptr && ns->count > 0 ? ns->count : 0;
  uint32_t wanted = 64;
  while (wanted < static_cast<uint32_t>(count) * 2u && wanted < (1u << 31)) wanted *= 2;
  if (the_index.slots != nullptr && the_index.mask + 1 >= wanted &&
      the_index.mask + 1 <= wanted * 4) {
    memset(the_index.slots, 0, (the_index.mask + 1) * sizeof(index_slot));
  } else {
    the_index.slots = nullptr;
    if (!index_resize(wanted)) return false;
  }
  the_index.used = 0;
  the_index.ns = ns;
  the_index.entries = ns->entries;
  the_index.count = 0;
  for (int32_t i = 0; i < count; i++)
    if (!index_add(i)) return false;
  the_index.count = ns->count;
  return true;
}

object *scan(const char *name, const name_space *ns) {
  if (ns->entries == nullptr) return NIL;
  for (int32_t i = 0; i < ns->count; i++) {
    object *sym = ns->entries[i];
    if (holds_symbol(sym) && strcmp(name_of(sym), name) == 0) return sym;
  }
  return NIL;
}

// ---- the table's lock ----
// Held for the whole of each exported call.  No message is written while it
// is held (a handler may intern): a report of running out waits until the
// lock is let go.

pthread_mutex_t table_lock = PTHREAD_MUTEX_INITIALIZER;

class table_guard {
 public:
  table_guard() { pthread_mutex_lock(&table_lock); }
  ~table_guard() { pthread_mutex_unlock(&table_lock); }  // then hold_ writes
  table_guard(const table_guard &) = delete;
  table_guard &operator=(const table_guard &) = delete;

 private:
  held_reports hold_;
};

name_space *grow(name_space *ns, int32_t needed) {
  if (ns == nullptr || ns->capacity >= needed) return ns;
  if (ns->capacity > INT32_MAX - namespace_step) return ns;
  int32_t capacity = ns->capacity + namespace_step;
  object **old = ns->entries;
  if (capacity > 0) {
    size_t bytes = static_cast<size_t>(capacity) * sizeof(object *);
    if (old == nullptr || mem_size(old) < bytes) {
      // The visible capacity moves in steps of 10; the block underneath
      // roughly doubles, so that a long run of steps copies little.
      size_t roomy = old == nullptr ? bytes : mem_size(old) * 2;
      void *grown = mem_realloc(old, roomy > bytes ? roomy : bytes);
      if (grown == nullptr) return ns;  // out of memory: the record unchanged
      ns->entries = static_cast<object **>(grown);
    }
  }
  ns->capacity = capacity;
  // The entries moved but kept their order: the index still holds.
  if (the_index.ns == ns && the_index.entries == old && the_index.count == ns->count)
    the_index.entries = ns->entries;
  return ns;
}

object *lookup(const char *name, name_space *ns) {
  if (ns == nullptr) return NIL;
  name = or_empty(name);
  if (ns != indexed_namespace()) return scan(name, ns);
  if (!index_describes(ns) && !index_rebuild(ns)) return scan(name, ns);
  int32_t entry = index_find(name, hash_name(name));
  if (entry >= 0) return ns->entries[entry];
  if (entry == -1) return NIL;
  // A slot was changed in place: the scan answers, and the index is made
  // to describe the slots as they are now.
  object *found = scan(name, ns);
  index_rebuild(ns);
  return found;
}

// Out of memory: NIL, with the table as it was (a namespace may have grown).
object *enter(const char *name, name_space *ns0, name_space *ns1, name_space *ns2) {
  if (!ensure_namespace(ns0) || !ensure_namespace(ns2) || !ensure_namespace(ns1)) return NIL;
  object *found = lookup(name, ns0);
  if (found != NIL) return found;

  int32_t needed = ns0->count + 1;
  grow(ns0, needed);
  grow(ns2, needed);
  grow(ns1, needed);
  if (ns0->capacity < needed || ns1->capacity < needed || ns2->capacity < needed) return NIL;
  object *sym = make_symbol(name);
  if (sym == NIL) return NIL;
  bool indexed = index_describes(ns0);
  ns0->entries[ns0->count] = sym;
  ns0->count++;
  ns2->count++;
  ns1->count++;
  if (indexed && index_add(ns0->count - 1)) the_index.count = ns0->count;
  return sym;
}

}  // namespace

// ---- exported ----

name_space *grow_namespace(name_space *ns, int32_t needed) {
  table_guard guard;
  return grow(ns, needed);
}

object *lookup_symbol(const char *name, name_space *ns) {
  table_guard guard;
  return lookup(name, ns);
}

object *intern(const char *name) {
  {
    table_guard guard;
    name_space *ns0 = indexed_namespace();
    if (ns0 != nullptr) {
      name_space *ns1 = namespace_at(default_environment, 1);
      name_space *ns2 = namespace_at(default_environment, 2);
      if (ns1 != nullptr && ns2 != nullptr) return enter(or_empty(name), ns0, ns1, ns2);
    }
  }
  return tazu_error(msg_intern_uninit);
}
