// core/symbols.cc - the symbol table: the namespaces of an environment and
// interning into namespace 0 of default_environment.
// Memory: namespace arrays, symbols and the name index are scanning
// collector memory; symbol names are copied by make_symbol.
#include "tazu.h"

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

name_space *ensure_namespace(name_space *ns) {
  if (ns->capacity != 0) return ns;
  ns->capacity = namespace_step;
  ns->entries = static_cast<object **>(mem_alloc(namespace_step * sizeof(object *)));
  ns->count = 0;
  return ns;
}

// ---- name index ----
// A hash table beside namespace 0 of default_environment.  It records which
// record it describes, with that record's entries pointer and count; a
// lookup on a record it does not describe in all three is answered by the
// plain scan (after a rebuild for namespace 0), so the answer is always the
// one the scan gives.  Each slot keeps a name's hash and its entry number
// plus one (0: free); only the first of equal names in slot order is kept.

struct index_slot {
  uint32_t hash;
  int32_t entry;
};

struct name_index {
  name_space *ns;      // the record described
  object **entries;    // its entries pointer when last brought up to date
  int32_t count;       // entries 0 .. count-1 are in the table
  index_slot *slots;   // 2^k slots, at most half of them used
  uint32_t mask;       // slot count - 1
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

// The entry number of the first symbol named name, or -1.
int32_t index_find(const char *name, uint32_t hash) {
  object **entries = the_index.entries;
  for (uint32_t i = hash & the_index.mask;; i = (i + 1) & the_index.mask) {
    const index_slot &s = the_index.slots[i];
    if (s.entry == 0) return -1;
    if (s.hash == hash && strcmp(name_of(entries[s.entry - 1]), name) == 0) return s.entry - 1;
  }
}

void index_place(index_slot *slots, uint32_t mask, uint32_t hash, int32_t entry) {
  uint32_t i = hash & mask;
  while (slots[i].entry != 0) i = (i + 1) & mask;
  slots[i].hash = hash;
  slots[i].entry = entry + 1;
}

void index_resize(uint32_t slot_count) {
  index_slot *old = the_index.slots;
  uint32_t old_count = old ? the_index.mask + 1 : 0;
  index_slot *slots = static_cast<index_slot *>(mem_alloc(slot_count * sizeof(index_slot)));
  uint32_t mask = slot_count - 1;
  for (uint32_t i = 0; i < old_count; i++)
    if (old[i].entry != 0) index_place(slots, mask, old[i].hash, old[i].entry - 1);
  the_index.slots = slots;
  the_index.mask = mask;
}

// Adds entry number entry under its name unless an earlier entry has it.
void index_add(int32_t entry) {
  object *sym = the_index.entries[entry];
  if (!holds_symbol(sym)) return;
  const char *name = name_of(sym);
  uint32_t hash = hash_name(name);
  if (index_find(name, hash) >= 0) return;
  if ((the_index.used + 1) * 2 > the_index.mask + 1) index_resize((the_index.mask + 1) * 2);
  index_place(the_index.slots, the_index.mask, hash, entry);
  the_index.used++;
}

// Makes the index describe ns as it is now.
void index_rebuild(name_space *ns) {
  int32_t count = ns->entries != nullptr && ns->count > 0 ? ns->count : 0;
  uint32_t wanted = 64;
  while (wanted < static_cast<uint32_t>(count) * 2u && wanted < (1u << 31)) wanted *= 2;
  if (the_index.slots != nullptr && the_index.mask + 1 >= wanted && the_index.mask + 1 <= wanted * 4) {
    memset(the_index.slots, 0, (the_index.mask + 1) * sizeof(index_slot));
  } else {
    the_index.slots = nullptr;
    index_resize(wanted);
  }
  the_index.used = 0;
  the_index.ns = ns;
  the_index.entries = ns->entries;
  the_index.count = 0;
  for (int32_t i = 0; i < count; i++) index_add(i);
  the_index.count = ns->count;
}

object *scan(const char *name, const name_space *ns) {
  if (ns->entries == nullptr) return NIL;
  for (int32_t i = 0; i < ns->count; i++) {
    object *sym = ns->entries[i];
    if (holds_symbol(sym) && strcmp(name_of(sym), name) == 0) return sym;
  }
  return NIL;
}

}  // namespace

// ---- exported ----

name_space *grow_namespace(name_space *ns, int32_t needed) {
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
      ns->entries = static_cast<object **>(mem_realloc(old, roomy > bytes ? roomy : bytes));
    }
  }
  ns->capacity = capacity;
  // The entries moved but kept their order: the index still holds.
  if (the_index.ns == ns && the_index.entries == old && the_index.count == ns->count)
    the_index.entries = ns->entries;
  return ns;
}

object *lookup_symbol(const char *name, name_space *ns) {
  if (ns == nullptr) return NIL;
  name = or_empty(name);
  if (ns != indexed_namespace()) return scan(name, ns);
  if (!index_describes(ns)) index_rebuild(ns);
  int32_t entry = index_find(name, hash_name(name));
  return entry < 0 ? NIL : ns->entries[entry];
}

object *intern(const char *name) {
  name_space *ns0 = indexed_namespace();
  if (ns0 == nullptr) return tazu_error(msg_intern_uninit);
  name_space *ns1 = namespace_at(default_environment, 1);
  name_space *ns2 = namespace_at(default_environment, 2);
  if (ns1 == nullptr || ns2 == nullptr) return tazu_error(msg_intern_uninit);
  name = or_empty(name);

  ensure_namespace(ns0);
  ensure_namespace(ns2);
  ensure_namespace(ns1);
  object *found = lookup_symbol(name, ns0);
  if (found != NIL) return found;

  int32_t needed = ns0->count + 1;
  grow_namespace(ns0, needed);
  grow_namespace(ns2, needed);
  grow_namespace(ns1, needed);
  object *sym = make_symbol(name);
  bool indexed = index_describes(ns0);
  ns0->entries[ns0->count] = sym;
  ns0->count++;
  ns2->count++;
  ns1->count++;
  if (indexed) {
    index_add(ns0->count - 1);
    the_index.count = ns0->count;
  }
  return sym;
}
