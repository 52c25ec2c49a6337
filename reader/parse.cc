// reader/parse.cc - the parser on host token arrays: construct_sexp, and
// parseint.
// Memory: every object read is fresh collector memory.
#include "tazu.h"

#include <string.h>

#include "messages.h"
#include "parser.h"
#include "token_text.h"

namespace {

// ---- host token arrays ----
// Atoms from the token records; messages as they arise, with no place.

class array_policy {
 public:
  using item = token;
  static constexpr bool has_dots = true;

  void remember(tazu_position &, const token &) {}

  object *atom(int32_t type, const token &t) {
    object *o;
    if (type == TOKEN_SYMBOL) {
      o = make_symbol(t.text);
    } else if (type == TOKEN_STRING) {
      o = make_string(t.text);
    } else {
      int32_t value;
      size_t n = t.text ? strlen(t.text) : 0;
      o = number_token_integer(t.text, n, false, &value) ? make_integer(value)
                                                         : make_symbol(t.text);
    }
    return o;  // NIL: memory ran out
  }
  object *atom_cell(int32_t type, const token &t) {
    object *o = atom(type, t);
    return o == NIL ? nullptr : mem_pair(CONS, o, NIL);
  }

  // A list headed by the symbol quote, to which the quoted elements are
  // appended.  The symbol is interned once per parse when that works.
  object *quote_cell() {
    if (quote_ == NIL) quote_ = intern("quote");
    if (quote_ == NIL && default_environment != NIL) return nullptr;  // out of memory
    return mem_pair(CONS, quote_, NIL);
  }

  // Host tokens come from no text: nothing to place.
  bool place_open(const token &) { return true; }
  bool place_quote(const token &) { return true; }
  bool place_atom(object *, const token &) { return true; }
  void place_close(const token &) {}
  bool place_done(object *, bool) { return true; }
  void place_input_end() {}
  void place_top(bool, bool) {}
  bool place_room() { return true; }
  void place_queued(bool) {}
  void place_taken() {}

  void too_many_closing(const token &) { tazu_error(msg_too_many_closing); }
  void malformed_dot() { tazu_error(msg_malformed_dot); }
  void paren_missing(const tazu_position &) { tazu_error(msg_paren_missing); }
  void unknown_token(int32_t index, int32_t, const token &t) {
    tazu_error(msg_unknown_token, index, token_str(t));
  }
  void unknown_token_in_list(int32_t index, int32_t, const token &t) {
    const char *name = token_type(t);
    tazu_error(msg_unknown_token_in_list, index, name, token_str(t));
  }

 private:
  object *quote_ = nullptr;
};

}  // namespace

// ---- exported ----

int32_t parseint(const char *text) {
  if (text == nullptr) return 0;
  bool negative = text[0] == '-';
  uint32_t value = 0;
  for (const char *c = text + (negative ? 1 : 0); *c != '\0'; c++) {
    uint32_t digit = static_cast<uint32_t>(static_cast<unsigned char>(*c)) - '0';
    if (digit > 9) return 0;
    value = value * 10u + digit;
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

object *construct_sexp(const token *tokens, int32_t count) {
  if (count == 0) return NIL;
  parser<array_policy> p;
  for (int32_t i = 0; i < count && !p.failed(); i++) p.feed(i, tokens[i].type, tokens[i]);
  if (!p.failed()) p.end_of_input();
  if (p.failed()) return NIL;
  object *all = p.take_all();
  return all != nullptr ? all : cons(NIL, NIL);
}
