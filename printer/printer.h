// printer/printer.h - the printer's entry for the rest of the library
// (internal, never installed).
#ifndef TAZU_PRINTER_H
#define TAZU_PRINTER_H

#include "tazu.h"

// ---- printer ----
// string mode: 0 quoted, -1 quoted only when the text holds a space, any
// other value bare.  parens: write "(" ")" and "()".
const char *object_string(object *o, int mode, bool parens);

#endif  // TAZU_PRINTER_H
