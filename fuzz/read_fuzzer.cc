// fuzz/read_fuzzer.cc - the reader on any text: read_list_from_string and
// read_from_string, every object printed in the three forms and through
// format, and the quoted form of what can be read back read again.
#include <string>

#include "fuzz_support.h"

namespace {

std::string text_or_empty(const char *s) { return s ? s : ""; }

// A symbol whose name reads back as the same symbol: not empty, no byte
// that ends a word or starts a string, comment or quote, no backslash, and
// not the start of a number.
bool rereadable_name(const char *s) {
  if (s == nullptr || s[0] == '\0') return false;
  if (s[0] >= '0' && s[0] <= '9') return false;
  if (s[0] == '-' && s[1] >= '0' && s[1] <= '9') return false;
  if (s[0] == '\'') return false;
  return strpbrk(s, " \n()\";\\") == nullptr;
}

// A string whose quoted form reads back as the same string.
bool rereadable_text(const char *s) { return s == nullptr || strpbrk(s, "\"\\;") == nullptr; }

// True when the quoted form of o reads back to an object with the same
// quoted form: every symbol and string qualifies, and no cons prints as
// "()" (which reads back as NIL, printed "NIL").  The reader makes no
// cycles, so the walk ends.
bool rereadable(object *o) {
  object_stack todo;
  todo.push(o);
  while (!todo.empty()) {
    object *x = todo.pop();
    if (x == NIL) continue;
    switch (objtype(x)) {
      case SYMBOL:
        if (!rereadable_name(symbol_string(x))) return false;
        break;
      case STRING:
        if (!rereadable_text(cstring(x))) return false;
        break;
      case CONS:
        if (nullp(car(x)) == T && nullp(cdr(x)) == T) return false;
        todo.push(car(x));
        todo.push(cdr(x));
        break;
      default: break;
    }
  }
  return true;
}

void check_object(object *o) {
  std::string plain = text_or_empty(stringobj(o));
  std::string quoted = text_or_empty(strobj(o));
  const char *flat_text = format("~Y", o);
  FUZZ_CHECK(flat_text != nullptr);
  std::string flat = flat_text;
  // format prints each directive's argument as the printer does.
  FUZZ_CHECK(plain == format("~A", o));
  FUZZ_CHECK(quoted == format("~S", o));
  std::string number = objtype(o) == INTEGER ? std::to_string(integer(o)) : "";
  std::string plural = objtype(o) == INTEGER && integer(o) != 1 ? "s" : "";
  FUZZ_CHECK(format("~A ~S ~Y ~D ~P", o, o, o, o, o) ==
             plain + " " + quoted + " " + flat + " " + number + " " + plural);

  if (!rereadable(o)) return;
  object *again = read_from_string(quoted.c_str());
  FUZZ_CHECK(text_or_empty(strobj(again)) == quoted);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_start();
  input_bytes in{data, size};
  char *text = in.text(size);  // ends at the first NUL byte, if any
  object *all = read_list_from_string(text);
  object *first = read_from_string(text);
  FUZZ_CHECK(all == NIL || consp(all) == T);
  FUZZ_CHECK(text_or_empty(strobj(first)) == text_or_empty(strobj(car(all))));
  for (object *c = all; c != NIL; c = cdr(c)) check_object(car(c));
  check_object(all);
  free(text);
  return 0;
}
