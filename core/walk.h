// core/walk.h - walks along lists: chains and cycle checks
// (internal, never installed).
#ifndef TAZU_WALK_H
#define TAZU_WALK_H

#include <stddef.h>

#include "tazu.h"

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

#endif  // TAZU_WALK_H
