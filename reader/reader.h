// reader/reader.h - the reading engine as the rest of the reader uses it
// (internal, never installed): the streaming reader behind tazu_reader_*,
// built on the scanner (scanner.h) and the parser (parser.h).
#ifndef TAZU_READER_H
#define TAZU_READER_H

#include "tazu.h"

// A new streaming reader; places: it records the places of its top-level
// objects for tazu_reader_place (a reader whose objects are taken all at
// once has no use for them).  Null when memory ran out.
tazu_reader *reader_new(bool places);

// The list read_list_from_string would give for everything fed and ended;
// NIL when no token was read or memory ran out.
object *reader_take_all(tazu_reader *r);

#endif  // TAZU_READER_H
