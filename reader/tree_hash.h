// reader/tree_hash.h - hashes of trees, computed bottom-up, equal for trees
// that tazu_tree_equal finds equal, and the node of a tree laid out flat in
// pre-order (internal, never installed).  A read that records its places
// can lay out what it reads as it reads it, while each object is fresh in
// the cache; tazu_rewrite lays out the host's objects the same way.
#ifndef TAZU_TREE_HASH_H
#define TAZU_TREE_HASH_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "layout.h"
#include "tazu.h"

enum tree_kind : uint8_t {
  k_atom,   // anything but a CONS, NIL included
  k_list,   // a proper list
  k_whole,  // a CONS that only tazu_write carries: a dotted or circular list, or one
            // holding a list that contains itself (its elements are not laid out)
};

// An element of a tree laid out in pre-order: a list, then its elements,
// which are found from the list's node by the sizes of their subtrees.
struct tree_node {
  uint64_t hash;
  uint32_t size;  // nodes in its subtree, its own included
  uint8_t kind;
};

inline uint64_t hash_mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

// A list's hash so far, with one more element's.
inline uint64_t hash_fold(uint64_t h, uint64_t element) {
  h = (h << 23 | h >> 41) ^ element;
  return h * 0x9E3779B97F4A7C15ull;
}

// A list of count elements whose folded hash is h.
inline uint64_t list_hash(uint64_t h, uint32_t count) {
  return hash_mix(h ^ (uint64_t{count} * 0x9E3779B97F4A7C15ull));
}

inline uint64_t text_hash(const char *s) {
  size_t length = strlen(s), n = length;
  uint64_t h = 0xcbf29ce484222325ull;
  for (; n >= 8; n -= 8, s += 8) {
    uint64_t w;
    memcpy(&w, s, 8);
    h = (h ^ w) * 0x100000001b3ull;
    h ^= h >> 29;
  }
  uint64_t w = 0;
  memcpy(&w, s, n);
  h = (h ^ w) * 0x100000001b3ull;
  return hash_mix(h ^ (length * 0x9E3779B97F4A7C15ull));
}

// A SYMBOL or STRING by type and text (null as empty), an INTEGER by value,
// NIL alike, anything else by identity.
inline uint64_t atom_hash(object *o) {
  if (o == NIL) return 0x2545F4914F6CDD1Dull;
  switch (o->type) {
    case SYMBOL:
    case STRING: return text_hash(or_empty(text_of(o))) + static_cast<uint64_t>(o->type);
    case INTEGER: return hash_mix(static_cast<uint32_t>(int_value(o)) ^ (uint64_t{3} << 40));
    default: return hash_mix(reinterpret_cast<uintptr_t>(o) ^ static_cast<uint64_t>(o->type));
  }
}

// The hash of the symbol quote, which heads every quoted form.
inline uint64_t quote_hash() { return text_hash("quote") + SYMBOL; }

#endif  // TAZU_TREE_HASH_H
