// reader/reader.h - the reading engine as the rest of the reader uses it
// (internal, never installed): the streaming reader behind tazu_reader_*,
// built on the scanner (scanner.h) and the parser (parser.h).
#ifndef TAZU_READER_H
#define TAZU_READER_H

#include "tazu.h"

// The list read_list_from_string would give for everything fed and ended;
// NIL when no token was read or memory ran out.
object *reader_take_all(tazu_reader *r);

#endif  // TAZU_READER_H
