// fuzz/read_fuzzer.cc - the reader on any text: read_list_from_string and
// read_from_string, every object printed in the three forms and through
// format, and the written form of every object read again as the same tree.
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

std::string text_or_empty(const char *s) { return s ? s : ""; }

size_t messages_heard = 0;
void count_message(const char *, const tazu_position *, void *) { messages_heard++; }

// A symbol name the written form cannot carry (see tazu_write): the reader
// makes one only where a double quote ends a word and its escapes resolve,
// as in -\40" (a symbol named -40).
bool unwritable_name(const char *name) {
  std::string n = text_or_empty(name);
  if (n.empty() || n[0] == '\'' || n[0] == '\\') return true;
  if (n.find_first_of(" \t\n\r\v\f()\";") != std::string::npos) return true;
  bool negative = n[0] == '-';
  size_t start = negative ? 1 : 0;
  if (start == n.size() || n.find_first_not_of("0123456789", start) != std::string::npos)
    return false;
  long long value = 0;
  for (size_t i = start; i < n.size() && value <= 2147483648LL; i++)
    value = value * 10 + (n[i] - '0');
  return value <= (negative ? 2147483648LL : 2147483647LL);
}

// Whether every symbol of the tree has a name the written form carries.  The
// walk keeps its cells in a local stack; every one is reachable from o.
bool writable(object *o) {
  std::vector<object *> pending{o};
  while (!pending.empty()) {
    object *x = pending.back();
    pending.pop_back();
    if (consp(x) == T) {
      pending.push_back(cdr(x));
      pending.push_back(car(x));
    } else if (symbolp(x) == T && unwritable_name(symbol_string(x))) {
      return false;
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

  if (!writable(o)) return;
  // The written form reads back, with no message, as the same tree, which
  // writes the same text.  (A blank goes first: a written symbol may begin
  // with the bytes of a byte order mark, which a text may not.)
  const char *written = tazu_write(o);
  FUZZ_CHECK(written != nullptr);
  std::string again_text = std::string(" ") + written;
  messages_heard = 0;
  tazu_set_message_handler(count_message, nullptr);
  object *again = read_from_string(again_text.c_str());
  tazu_set_message_handler(nullptr, nullptr);
  FUZZ_CHECK(messages_heard == 0);
  FUZZ_CHECK(tazu_tree_equal(o, again) == T);
  FUZZ_CHECK(text_or_empty(tazu_write(again)) == written);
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
