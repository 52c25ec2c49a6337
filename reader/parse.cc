// reader/parse.cc - turns tokens into objects, and the read entry points.
// Memory: every object read is fresh collector memory; the lists being read
// are kept on an explicit stack (a local array, then scanning collector
// memory), so reading takes the same C stack at any length or depth.
#include "tazu.h"

#include <limits.h>
#include <string.h>

#include "alloc.h"
#include "layout.h"
#include "reader.h"
#include "messages.h"

namespace {

// parseint over text[0..n): an optional minus sign, then only digits, in
// wrapping 32-bit arithmetic; 0 for anything else.
inline int32_t parse_digits(const char *text, size_t n) {
  size_t i = 0;
  bool negative = n > 0 && text[0] == '-';
  if (negative) i = 1;
  uint32_t value = 0;
  for (; i < n; i++) {
    uint32_t digit = static_cast<uint32_t>(static_cast<unsigned char>(text[i])) - '0';
    if (digit > 9) return 0;
    value = value * 10u + digit;
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

// The same over text[0..n) with its escapes resolved first.
[[gnu::noinline]] int32_t parse_resolved(const char *text, size_t n) {
  char local[64];
  size_t len = token_text_length(text, 0, n, true);
  char *resolved = len < sizeof local ? local : mem_alloc_text(len + 1);
  put_token_text(resolved, text, 0, n, true);
  return parse_digits(resolved, len);
}

inline int32_t parse_range(const char *text, size_t n, bool resolve) {
  return resolve ? parse_resolved(text, n) : parse_digits(text, n);
}

// ---- the parser ----
// Reads like this pair of mutually recursive definitions, with the lists
// it is inside of on a stack instead of the C stack, one token at a time:
//
//   parse_object: nothing left: NIL.  Open: parse_list(at start).  Symbol,
//     String, Number: the atom.  Quote: (quote . parse_list).  Close, Dot,
//     other codes: a message, NIL.
//   parse_list: nothing left or Close: NIL.  Open or an atom: the element,
//     then the rest of the list.  Quote: ((quote . parse_list)), which ends
//     the list.  Dot: right after the Open a message and NIL; otherwise the
//     next object is the list's tail if a Close follows it, else a message
//     and NIL.  Other codes: a message, NIL.
//
// A frame is a list being read, with the cells read so far.  Its kind says
// where the finished list goes, which is where the recursive call would
// have returned it.  The policy makes the atoms and quote cells and reports
// the parser's messages (see the two policies below).

enum frame_kind : uint8_t {
  as_object,         // the value of a parse_object: top level or a Dot's tail
  as_element,        // the next element of the list below
  as_final_element,  // the last element of the list below, which then ends
};

struct frame {
  object *head;  // the first cell read, or null
  object *last;  // the last cell read
  frame_kind kind;
  bool at_start;    // nothing read since the Open
  bool wants_tail;  // a Dot was read: the next object is the tail
};

template <class Policy>
class parser {
 public:
  using item = typename Policy::item;

  explicit parser(Policy &policy) : policy_(policy), holder_(cons(NIL, NIL)) {}

  // The token at index of the input.
  void feed(int32_t index, int32_t type, const item &it) {
    if constexpr (!Policy::has_dots) {  // no Dot: no tail to wait for
      if (depth_ == 0)
        parse_object(index, type, it);
      else
        parse_list(index, type, it);
      return;
    }
    while (tail_pending_) {
      // A Dot's tail has been read: only a Close may follow it.  Without
      // one the list ends, and may itself be the tail of the list below.
      tail_pending_ = false;
      if (type == TOKEN_CLOSE) {
        finish(tail_);
        return;
      }
      policy_.malformed_dot();
      finish(NIL);
    }
    if (depth_ == 0 || top().wants_tail)
      parse_object(index, type, it);
    else
      parse_list(index, type, it);
  }

  // The tokens have run out: every list still open ends here.
  object *end_of_input() {
    while (depth_ > 0) {
      if (tail_pending_) {
        tail_pending_ = false;
        policy_.malformed_dot();
        finish(NIL);
      } else if (top().wants_tail) {
        deliver(NIL);  // parse_object with nothing left
      } else {
        finish(NIL);
      }
    }
    return nreverse(holder_);
  }

 private:
  frame &top() { return frames_[depth_ - 1]; }

  void push_frame(frame_kind kind, bool at_start, object *head) {
    if (depth_ == capacity_) grow();
    frames_[depth_++] = frame{head, head, kind, at_start, false};
  }

  [[gnu::noinline]] void grow() {
    size_t capacity = capacity_ * 2;
    frame *bigger = static_cast<frame *>(mem_alloc(capacity * sizeof(frame)));
    memcpy(bigger, frames_, depth_ * sizeof(frame));
    frames_ = bigger;
    capacity_ = capacity;
  }

  static void append(frame &f, object *item) { append_cell(f, mem_pair(CONS, item, NIL)); }

  static void append_cell(frame &f, object *cell) {
    if (f.last != nullptr)
      set_cdr_of(f.last, cell);
    else
      f.head = cell;
    f.last = cell;
  }

  // One token where an object is expected.
  void parse_object(int32_t index, int32_t type, const item &it) {
    switch (type) {
      case TOKEN_OPEN: push_frame(as_object, true, nullptr); break;
      case TOKEN_SYMBOL:
      case TOKEN_STRING:
      case TOKEN_NUMBER: deliver(policy_.atom(type, it)); break;
      case TOKEN_CLOSE:
        policy_.too_many_closing();
        deliver(NIL);
        break;
      case TOKEN_QUOTE: push_frame(as_object, false, policy_.quote_cell()); break;
      case TOKEN_DOT:
        policy_.malformed_dot();
        deliver(NIL);
        break;
      default:
        policy_.unknown_token(index, type, it);
        deliver(NIL);
    }
  }

  // One token inside the list on top of the stack.
  void parse_list(int32_t index, int32_t type, const item &it) {
    frame &f = top();
    switch (type) {
      case TOKEN_CLOSE: finish(NIL); break;
      case TOKEN_OPEN:
        f.at_start = false;
        push_frame(as_element, true, nullptr);
        break;
      case TOKEN_SYMBOL:
      case TOKEN_STRING:
      case TOKEN_NUMBER:
        f.at_start = false;
        append_cell(f, policy_.atom_cell(type, it));
        break;
      case TOKEN_QUOTE: push_frame(as_final_element, false, policy_.quote_cell()); break;
      case TOKEN_DOT:
        if (f.at_start) {
          policy_.malformed_dot();
          finish(NIL);
        } else {
          f.wants_tail = true;
        }
        break;
      default:
        policy_.unknown_token_in_list(index, type, it);
        finish(NIL);
    }
  }

  // An object read by parse_object: it goes to the top level, or it is the
  // tail of the list on top of the stack, which the next token must close.
  void deliver(object *o) {
    if (depth_ == 0) {
      push(o, holder_);
    } else {
      tail_ = o;
      tail_pending_ = true;
    }
  }

  // Ends the list on top of the stack with the final cdr tail and hands it
  // on, ending further lists for as long as that ends them too.
  void finish(object *tail) {
    for (;;) {
      frame f = frames_[--depth_];
      object *value = tail;
      if (f.last != nullptr) {
        set_cdr_of(f.last, tail);
        value = f.head;
      }
      switch (f.kind) {
        case as_element: append(top(), value); return;
        case as_final_element:
          append(top(), value);
          tail = NIL;
          break;
        case as_object: deliver(value); return;
      }
    }
  }

  Policy &policy_;
  object *holder_;
  object *tail_ = nullptr;  // a Dot's tail waiting for its Close
  bool tail_pending_ = false;
  size_t depth_ = 0;
  size_t capacity_ = sizeof local_ / sizeof local_[0];
  frame local_[32];
  frame *frames_ = local_;
};

// ---- host token arrays ----
// Atoms from the token records; messages as they arise.

class array_policy {
 public:
  using item = token;
  static constexpr bool has_dots = true;

  object *atom(int32_t type, const token &t) {
    if (type == TOKEN_SYMBOL) return make_symbol(t.text);
    if (type == TOKEN_STRING) return make_string(t.text);
    return make_integer(parseint(t.text));
  }
  object *atom_cell(int32_t type, const token &t) { return mem_pair(CONS, atom(type, t), NIL); }

  // A list headed by the symbol quote, to which the quoted elements are
  // appended.  The symbol is interned once per parse when that works.
  object *quote_cell() {
    if (quote_ == NIL) quote_ = intern("quote");
    return cons(quote_, NIL);
  }

  void too_many_closing() { tazu_error(msg_too_many_closing); }
  void malformed_dot() { tazu_error(msg_malformed_dot); }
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

// ---- texts ----
// Atoms straight from ranges of the text.  Every message of the tokeniser
// has to come before every message of the parser, and the tokeniser is
// still running while the parser reads, so the parser's messages (and the
// interning of quote, whose failure is a message too) wait in a log that
// is played back at the end.

struct text_reader {
  struct event {
    object *quote_cell;  // a cell whose car becomes quote; null: a message
    const char *message;
  };

  using item = lexeme;
  static constexpr bool has_dots = false;  // the scanner makes no Dot

  const char *text;
  event *log = nullptr;
  size_t logged = 0;
  size_t log_capacity = 0;
  parser<text_reader> *p = nullptr;

  object *atom(int32_t type, const lexeme &l) {
    size_t start = l.start;
    size_t end = l.end;
    if (type == TOKEN_NUMBER) return make_integer(parse_range(text + start, end - start, l.resolve));
    int32_t kind = type == TOKEN_SYMBOL ? SYMBOL : STRING;
    if (start == end) return mem_text_object(kind, 0);
    size_t n = token_text_length(text, start, end, l.resolve);
    object *o = mem_text_object(kind, n + 1);
    put_token_text(reinterpret_cast<char *>(words(o)[0]), text, start, end, l.resolve);
    return o;
  }

  // A cell holding the atom, made together with it.
  object *atom_cell(int32_t type, const lexeme &l) {
    size_t start = l.start;
    size_t end = l.end;
    if (type == TOKEN_NUMBER) {
      object *cell = mem_cons_with_atom(INTEGER, 0);
      car_of(cell)->value = parse_range(text + start, end - start, l.resolve);
      return cell;
    }
    int32_t kind = type == TOKEN_SYMBOL ? SYMBOL : STRING;
    if (start == end) return mem_cons_with_atom(kind, 0);
    size_t n = l.resolve ? token_text_length(text, start, end, true) : end - start;
    object *cell = mem_cons_with_atom(kind, n + 1);
    char *copy = reinterpret_cast<char *>(words(car_of(cell))[0]);
    if (l.resolve) {
      put_token_text(copy, text, start, end, true);
    } else {
      memcpy(copy, text + start, n);
      copy[n] = '\0';
    }
    return cell;
  }

  void note(object *cell, const char *message) {
    if (logged == log_capacity) {
      log_capacity = log_capacity == 0 ? 16 : log_capacity * 2;
      log = static_cast<event *>(mem_realloc(log, log_capacity * sizeof(event)));
    }
    log[logged++] = event{cell, message};
  }

  object *quote_cell() {
    object *cell = cons(NIL, NIL);
    note(cell, nullptr);
    return cell;
  }

  void too_many_closing() { note(nullptr, msg_too_many_closing); }
  void malformed_dot() { note(nullptr, msg_malformed_dot); }
  // The scanner makes no token of other types.
  void unknown_token(int32_t, int32_t, const lexeme &) {}
  void unknown_token_in_list(int32_t, int32_t, const lexeme &) {}

  void play_back() {
    object *quote = NIL;
    for (size_t i = 0; i < logged; i++) {
      if (log[i].quote_cell == nullptr) {
        tazu_error("%s", log[i].message);
      } else {
        if (quote == NIL) quote = intern("quote");
        set_car_of(log[i].quote_cell, quote);
      }
    }
  }
};

void read_tokens(text_reader *r, const lexeme *tokens, size_t count) {
  parser<text_reader> &p = *r->p;
  for (size_t i = 0; i < count; i++) p.feed(0, tokens[i].type, tokens[i]);
}

// ---- exported ----

int32_t parseint(const char *text) {
  if (text == nullptr) return 0;
  return parse_digits(text, strlen(text));
}

object *construct_sexp(const token *tokens, int32_t count) {
  if (count == 0) return NIL;
  array_policy policy;
  parser<array_policy> p(policy);
  for (int32_t i = 0; i < count; i++) p.feed(i, tokens[i].type, tokens[i]);
  return p.end_of_input();
}

object *read_list_from_string(const char *text) {
  if (text == nullptr) return NIL;
  size_t length = strlen(text);
  bool whole = length <= INT32_MAX;
  if (!whole) length = INT32_MAX;
  text_reader reader;
  reader.text = text;
  parser<text_reader> p(reader);
  reader.p = &p;
  size_t count = scan_into(&reader, text, length, whole);
  object *all = p.end_of_input();
  reader.play_back();
  return count == 0 ? NIL : all;
}

object *read_from_string(const char *text) {
  object *all = read_list_from_string(text);
  if (all == NIL) return NIL;
  if (length(all) > 1) tazu_error(msg_read_one);
  return car(all);
}
