// fuzz/rewrite_fuzzer.cc - tazu_rewrite on any text and any edits: the
// text up to the first NUL byte is the original, the bytes after it a
// script of edits (each three bytes: what, where, with what) made on what
// the original reads as.  Unchanged, the rewrite is the original byte for
// byte; edited, it reads back as the edited objects, and the places of what
// was read lie within the text and read back as the objects.
#include <string>

#include "fuzz_support.h"

namespace {

void quiet(const char *, const tazu_position *, void *) {}

// A symbol name the written form cannot carry (see tazu_write), as the
// read harness tells it.
bool unwritable_name(const char *name) {
  std::string n = name ? name : "";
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

// Every cell of the tree of objects, the top-level cells first, into cells;
// false when a symbol's name is one the written form cannot carry.
bool cells_of(object *objects, object_stack &cells) {
  object_stack todo;
  todo.push(objects);
  bool writable = true;
  while (!todo.empty()) {
    for (object *l = todo.pop(); consp(l) == T; l = cdr(l)) {
      cells.push(l);
      object *x = car(l);
      if (consp(x) == T)
        todo.push(x);
      else if (symbolp(x) == T && unwritable_name(symbol_string(x)))
        writable = false;
    }
  }
  return writable;
}

object *new_element(uint8_t which) {
  switch (which % 6) {
    case 0: return make_symbol("new");
    case 1: return make_integer(which);
    case 2: return make_string("a \"string\"\nof two lines");
    case 3: return read_from_string("'quoted");
    case 4: return NIL;
    default:
      return read_from_string(
          "(a list (long enough) \"to be laid out\" (on more than one line at a width) of 100)");
  }
}

// Whether the top-level objects read back as they are: a top-level NIL that
// another object follows is dropped by every read.
bool can_read_back(object *objects) {
  for (object *l = objects; consp(l) == T; l = cdr(l))
    if (car(l) == NIL && cdr(l) != NIL) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_start();
  input_bytes in{data, size};
  size_t text_size = 0;
  while (text_size < size && data[text_size] != 0) text_size++;
  char *text = in.text(text_size);
  in.byte();  // the NUL
  tazu_set_message_handler(quiet, nullptr);

  tazu_places *places = nullptr;
  object *objects = tazu_read_places(text, &places);
  FUZZ_CHECK(places != nullptr);
  const char *same = tazu_rewrite(text, objects);
  FUZZ_CHECK(same != nullptr && strcmp(same, text) == 0);

  // The places of the top-level objects lie within the text.
  for (object *l = objects; consp(l) == T; l = cdr(l)) {
    tazu_position s, e;
    if (tazu_place(places, car(l), &s, &e) != 1) continue;
    FUZZ_CHECK(s.offset < e.offset && e.offset <= text_size);
  }

  if (objects == NIL) objects = cons(NIL, NIL);
  while (!in.empty()) {
    uint8_t what = in.byte(), where = in.byte(), with = in.byte();
    object_stack cells;
    cells_of(objects, cells);
    object *cell = cells[where % cells.size()];
    switch (what % 4) {
      case 0: setcar(cell, new_element(with)); break;
      case 1: setcdr(cell, cons(new_element(with), cdr(cell))); break;
      case 2:
        if (consp(cdr(cell)) == T) setcdr(cell, cdr(cdr(cell)));
        break;
      default:
        if (consp(cdr(cell)) == T) {
          object *x = car(cell);
          setcar(cell, car(cdr(cell)));
          setcar(cdr(cell), x);
        }
    }
  }
  object_stack cells;
  if (cells_of(objects, cells) && can_read_back(objects)) {
    const char *out = tazu_rewrite(text, objects);
    FUZZ_CHECK(out != nullptr);
    FUZZ_CHECK(tazu_tree_equal(read_list_from_string(out), objects) == T);
  }
  tazu_set_message_handler(nullptr, nullptr);
  free(text);
  return 0;
}
