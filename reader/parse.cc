// reader/parse.cc - the parser, which turns tokens into objects, and the
// reading engine built on the scanner and the parser: read_list_from_string,
// read_from_string and the streaming reader.
// Memory: every object read is fresh collector memory; the lists being read
// are kept on an explicit stack (in the parser, then scanning collector
// memory), so reading takes the same C stack at any length or depth.  A
// streaming reader is one scanning collector block that holds only the
// object and the token not yet complete, and the objects not yet taken.
#include "tazu.h"

#include <limits.h>
#include <string.h>
#include <new>

#include "alloc.h"
#include "layout.h"
#include "messages.h"
#include "reader.h"

namespace {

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
//
// The top-level objects go to a queue, from which a stream takes them.  A
// NIL waits there until the next object replaces it or the tokens end, as
// construct_sexp's holder drops every NIL but the last.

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
  bool paren;       // opened by an Open (not a quote)
};

template <class Policy>
class parser {
 public:
  using item = typename Policy::item;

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

  // The tokens have run out: every list still open ends here, and one
  // opened by an Open says so at the outermost such Open.
  void end_of_input() {
    bool unfinished = parens_ > 0;
    while (depth_ > 0 && !failed_) {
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
    if (unfinished) policy_.paren_missing(outer_open_);
    if (pending_nil_) {
      pending_nil_ = false;
      enqueue(NIL);
    }
  }

  // The next top-level object read, if any.
  bool take(object **out) {
    if (queue_ == nullptr) return false;
    *out = car_of(queue_);
    queue_ = cdr_of(queue_);
    if (queue_ == nullptr) queue_last_ = nullptr;
    return true;
  }
  // Every top-level object not yet taken, as a list (null for none).
  object *take_all() {
    object *all = queue_;
    queue_ = queue_last_ = nullptr;
    return all;
  }

  // Drops the unfinished object after memory ran out.
  void abandon() {
    depth_ = 0;
    parens_ = 0;
    tail_pending_ = false;
  }

  Policy &policy() { return policy_; }
  bool failed() const { return failed_; }
  // How many top-level objects have been read (NILs that others replace
  // not counted), and where the second one began.
  size_t objects() const { return objects_ + (pending_nil_ ? 1 : 0); }
  const tazu_position &second_start() const { return second_start_; }

 private:
  frame &top() { return frames_[depth_ - 1]; }

  void fail() {
    failed_ = true;
    abandon();
  }

  void push_frame(frame_kind kind, bool at_start, object *head, bool paren, const item &it) {
    if (depth_ == capacity_ && !grow()) return;
    frames_[depth_++] = frame{head, head, kind, at_start, false, paren};
    if (paren && parens_++ == 0) policy_.remember(outer_open_, it);
  }

  [[gnu::noinline]] bool grow() {
    size_t capacity = capacity_ * 2;
    frame *bigger = static_cast<frame *>(mem_alloc(capacity * sizeof(frame)));
    if (bigger == nullptr) {
      fail();
      return false;
    }
    memcpy(bigger, frames_, depth_ * sizeof(frame));
    frames_ = bigger;
    capacity_ = capacity;
    return true;
  }

  void append(frame &f, object *element) {
    object *cell = mem_pair(CONS, element, NIL);
    if (cell == nullptr) return fail();
    append_cell(f, cell);
  }

  static void append_cell(frame &f, object *cell) {
    if (f.last != nullptr)
      set_cdr_of(f.last, cell);
    else
      f.head = cell;
    f.last = cell;
  }

  void open_quote(frame_kind kind, const item &it) {
    object *cell = policy_.quote_cell();
    if (cell == nullptr) return fail();
    push_frame(kind, false, cell, false, it);
  }

  // One token where an object is expected.
  void parse_object(int32_t index, int32_t type, const item &it) {
    if (depth_ == 0) policy_.remember(top_start_, it);
    switch (type) {
      case TOKEN_OPEN: push_frame(as_object, true, nullptr, true, it); break;
      case TOKEN_SYMBOL:
      case TOKEN_STRING:
      case TOKEN_NUMBER: {
        object *atom = policy_.atom(type, it);
        if (atom == nullptr) return fail();
        deliver(atom);
        break;
      }
      case TOKEN_CLOSE:
        policy_.too_many_closing(it);
        deliver(NIL);
        break;
      case TOKEN_QUOTE: open_quote(as_object, it); break;
      case TOKEN_DOT:
        policy_.malformed_dot();
        deliver(NIL);
        break;
      default: policy_.unknown_token(index, type, it); deliver(NIL);
    }
  }

  // One token inside the list on top of the stack.
  void parse_list(int32_t index, int32_t type, const item &it) {
    frame &f = top();
    switch (type) {
      case TOKEN_CLOSE: finish(NIL); break;
      case TOKEN_OPEN:
        f.at_start = false;
        push_frame(as_element, true, nullptr, true, it);
        break;
      case TOKEN_SYMBOL:
      case TOKEN_STRING:
      case TOKEN_NUMBER: {
        f.at_start = false;
        object *cell = policy_.atom_cell(type, it);
        if (cell == nullptr) return fail();
        append_cell(f, cell);
        break;
      }
      case TOKEN_QUOTE: open_quote(as_final_element, it); break;
      case TOKEN_DOT:
        if (f.at_start) {
          policy_.malformed_dot();
          finish(NIL);
        } else {
          f.wants_tail = true;
        }
        break;
      default: policy_.unknown_token_in_list(index, type, it); finish(NIL);
    }
  }

  // An object read by parse_object: it goes to the top level, or it is the
  // tail of the list on top of the stack, which the next token must close.
  void deliver(object *o) {
    if (depth_ == 0) {
      top_level(o);
    } else {
      tail_ = o;
      tail_pending_ = true;
    }
  }

  // A top-level object lands where a waiting NIL is, or after the others.
  void top_level(object *o) {
    if (objects_ == 1) second_start_ = top_start_;
    if (o == NIL) {
      pending_nil_ = true;
      return;
    }
    pending_nil_ = false;
    enqueue(o);
  }

  void enqueue(object *o) {
    object *cell = mem_pair(CONS, o, NIL);
    if (cell == nullptr) return fail();
    if (queue_last_ != nullptr)
      set_cdr_of(queue_last_, cell);
    else
      queue_ = cell;
    queue_last_ = cell;
    objects_++;
  }

  // Ends the list on top of the stack with the final cdr tail and hands it
  // on, ending further lists for as long as that ends them too.
  [[gnu::always_inline]] void finish(object *tail) {
    for (;;) {
      frame f = frames_[--depth_];
      // A finished frame keeps nothing alive in a reader that lives on.
      frames_[depth_].head = frames_[depth_].last = nullptr;
      if (f.paren) parens_--;
      object *value = tail;
      if (f.last != nullptr) {
        set_cdr_of(f.last, tail);
        value = f.head;
      }
      switch (f.kind) {
        case as_element: append(top(), value); return;
        case as_final_element:
          append(top(), value);
          if (failed_) return;
          tail = NIL;
          break;
        case as_object: deliver(value); return;
      }
    }
  }

  Policy policy_;
  object *tail_ = nullptr;  // a Dot's tail waiting for its Close
  bool tail_pending_ = false;
  bool pending_nil_ = false;  // a top-level NIL that the next object replaces
  bool failed_ = false;
  object *queue_ = nullptr;  // top-level objects not yet taken
  object *queue_last_ = nullptr;
  size_t objects_ = 0;            // top-level objects queued so far
  size_t parens_ = 0;             // frames opened by an Open
  tazu_position top_start_{};     // the first token of the top-level object
  tazu_position second_start_{};  // ... of the second one
  tazu_position outer_open_{};    // the outermost Open still open
  size_t depth_ = 0;
  size_t capacity_ = sizeof local_ / sizeof local_[0];
  frame local_[32] = {};  // cleared: stale stack words would look like roots
  frame *frames_ = local_;
};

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
      o = token_integer(t.text, n, false, &value) ? make_integer(value) : make_symbol(t.text);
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

// ---- texts ----
// Atoms straight from the scanner's lexemes, messages with their places.
//
// read_list_from_string writes every message of the scanner before every
// message of the parser, and the scanner learns of a string left open only
// at the end.  In that mode the parser's messages during the read (and the
// interning of quote, whose failure is a message too) wait in a log played
// back when the scanner is done.  A stream writes each as it arises.

class text_policy {
 public:
  using item = lexeme;
  static constexpr bool has_dots = false;  // the scanner makes no Dot

  bool defer = false;
  bool failed = false;  // memory ran out keeping the log

  void remember(tazu_position &place, const lexeme &l) { place = l.at; }

  object *atom(int32_t type, const lexeme &l) {
    if (type == TOKEN_NUMBER) {
      int32_t value;
      if (token_integer(l.text, l.length, l.resolve, &value)) {
        object *o = mem_object(INTEGER, 1, 0);
        if (o != nullptr) o->value = value;
        return o;
      }
      type = TOKEN_SYMBOL;  // a number that does not fit keeps its text
    }
    int32_t kind = type == TOKEN_SYMBOL ? SYMBOL : STRING;
    if (l.length == 0) return mem_text_object(kind, 0);
    size_t n = token_text_length(l.text, l.length, l.resolve);
    object *o = mem_text_object(kind, n + 1);
    if (o != nullptr)
      put_token_text(reinterpret_cast<char *>(words(o)[0]), l.text, l.length, l.resolve);
    return o;
  }

  // A cell holding the atom, made together with it.
  object *atom_cell(int32_t type, const lexeme &l) {
    if (type == TOKEN_NUMBER) {
      int32_t value;
      if (token_integer(l.text, l.length, l.resolve, &value)) {
        object *cell = mem_cons_with_atom(INTEGER, 0);
        if (cell != nullptr) car_of(cell)->value = value;
        return cell;
      }
      type = TOKEN_SYMBOL;
    }
    int32_t kind = type == TOKEN_SYMBOL ? SYMBOL : STRING;
    if (l.length == 0) return mem_cons_with_atom(kind, 0);
    size_t n = l.resolve ? token_text_length(l.text, l.length, true) : l.length;
    object *cell = mem_cons_with_atom(kind, n + 1);
    if (cell == nullptr) return nullptr;
    char *copy = reinterpret_cast<char *>(words(car_of(cell))[0]);
    if (l.resolve) {
      put_token_text(copy, l.text, l.length, true);
    } else {
      memcpy(copy, l.text, n);
      copy[n] = '\0';
    }
    return cell;
  }

  object *quote_cell() {
    if (!defer) {
      if (!intern_quote()) return nullptr;
      return mem_pair(CONS, quote_, NIL);
    }
    object *cell = mem_pair(CONS, NIL, NIL);
    if (cell != nullptr && !note(cell, nullptr)) return nullptr;
    return cell;
  }

  void too_many_closing(const lexeme &l) {
    if (!defer)
      report_at(&l.at, msg_too_many_closing);
    else
      note(nullptr, &l.at);
  }
  void malformed_dot() {}  // the scanner makes no Dot
  void paren_missing(const tazu_position &at) { report_at(&at, msg_paren_missing); }
  // The scanner makes no token of other types.
  void unknown_token(int32_t, int32_t, const lexeme &) {}
  void unknown_token_in_list(int32_t, int32_t, const lexeme &) {}

  // The log, in order: a quote cell to fill, or a message's place.
  void play_back() {
    for (size_t i = 0; i < logged_; i++) {
      if (log_[i].quote_cell == nullptr) {
        report_at(&log_[i].at, msg_too_many_closing);
      } else {
        if (!intern_quote()) return;
        set_car_of(log_[i].quote_cell, quote_);
      }
    }
    logged_ = 0;
  }

 private:
  struct event {
    object *quote_cell;  // a cell whose car becomes quote; null: a message
    tazu_position at;
  };

  // Interns quote once per read.  Before tazu_init that fails with its
  // message, and every quote is headed by NIL; after it, only when memory
  // ran out, and the read fails.
  bool intern_quote() {
    if (quote_ == NIL) quote_ = intern("quote");
    if (quote_ == NIL && default_environment != NIL) failed = true;
    return !failed;
  }

  // False when memory ran out.
  bool note(object *cell, const tazu_position *at) {
    if (logged_ == log_capacity_) {
      size_t capacity = log_capacity_ == 0 ? 16 : log_capacity_ * 2;
      event *bigger = static_cast<event *>(mem_realloc(log_, capacity * sizeof(event)));
      if (bigger == nullptr) {
        failed = true;
        return false;
      }
      log_ = bigger;
      log_capacity_ = capacity;
    }
    log_[logged_++] = event{cell, at ? *at : tazu_position{}};
    return true;
  }

  object *quote_ = nullptr;
  event *log_ = nullptr;
  size_t logged_ = 0;
  size_t log_capacity_ = 0;
};

const unsigned char byte_order_mark[3] = {0xEF, 0xBB, 0xBF};

}  // namespace

// ---- the reading engine ----
// The scanner fills its batch from a piece, the batch goes to the parser,
// and so on to the end of the piece.  A NUL in a piece is passed over with
// a message; a byte order mark at the very start is passed over.

struct tazu_reader {
  scanner scan;
  parser<text_policy> parse;
  size_t tokens = 0;
  size_t errors = 0;
  uint8_t bom_matched = 0;  // bytes of a byte order mark seen at the start
  bool bom_decided = false;
  bool ended = false;
  bool failed = false;
};

namespace {

void hand_on(tazu_reader &r) {
  scanner &s = r.scan;
  const lexeme *batch = s.batch;
  size_t n = s.pending;
  s.pending = 0;
  r.tokens += n;
  if (s.failed) r.failed = true;
  if (r.failed) return;
  for (size_t i = 0; i < n; i++) {
    r.parse.feed(0, batch[i].type, batch[i]);
    if (__builtin_expect(r.parse.failed(), false)) break;
  }
  if (r.parse.failed() || r.parse.policy().failed) r.failed = true;
}

// p[0..n), which holds no NUL; p[n] is NUL when terminated.
void read_bytes(tazu_reader &r, const char *p, size_t n, bool terminated) {
  size_t pos = 0;
  while (pos < n && !r.failed) {
    pos = scan_piece(r.scan, p, n, pos, terminated);
    hand_on(r);
  }
}

void read_piece(tazu_reader &r, const char *p, size_t n, bool terminated) {
  while (!r.bom_decided && n > 0) {
    if (static_cast<unsigned char>(*p) != byte_order_mark[r.bom_matched]) {
      r.bom_decided = true;  // what matched so far is ordinary bytes
      read_bytes(r, reinterpret_cast<const char *>(byte_order_mark), r.bom_matched, false);
      break;
    }
    p++;
    n--;
    if (++r.bom_matched == 3) {
      r.bom_decided = true;
      scanner_skip(r.scan, 3);
    }
  }
  if (terminated) return read_bytes(r, p, n, true);
  while (n > 0 && !r.failed) {
    const char *nul = static_cast<const char *>(memchr(p, '\0', n));
    size_t part = nul ? static_cast<size_t>(nul - p) : n;
    read_bytes(r, p, part, false);
    if (nul == nullptr || r.failed) return;
    tazu_position at = scanner_place(r.scan);
    report_at(&at, msg_nul_skipped);
    scanner_skip(r.scan, 1);
    p += part + 1;
    n -= part + 1;
  }
}

void end_reading(tazu_reader &r) {
  if (!r.bom_decided) {
    r.bom_decided = true;
    read_bytes(r, reinterpret_cast<const char *>(byte_order_mark), r.bom_matched, false);
  }
  if (r.failed) return;
  scanner_end(r.scan);
  hand_on(r);
  if (r.failed) return;
  r.parse.policy().play_back();
  if (r.parse.policy().failed) {
    r.failed = true;
    return;
  }
  r.parse.end_of_input();
  if (r.parse.failed()) r.failed = true;
}

void drop_unfinished(tazu_reader &r) {
  r.parse.abandon();
  r.ended = true;
}

// The whole of text as read_list_from_string reads it; null when memory
// ran out.  second: where the second top-level object began, if one did.
object *read_text(const char *text, tazu_position *second, size_t *objects) {
  size_t length = strlen(text);
  bool whole = length <= INT32_MAX;
  if (!whole) length = INT32_MAX;
  // A large text makes about 12 bytes of objects per byte: room for them
  // at once spares the heap growing step by step, a collection each time.
  mem_reserve(length * 12);
  tazu_reader r;
  r.parse.policy().defer = true;
  read_piece(r, text, length, whole);
  if (!r.failed) end_reading(r);
  if (second != nullptr) *second = r.parse.second_start();
  if (objects != nullptr) *objects = r.parse.objects();
  return reader_take_all(&r);
}

}  // namespace

object *reader_take_all(tazu_reader *r) {
  if (r == nullptr || r->failed || r->tokens == 0) return NIL;
  object *all = r->parse.take_all();
  return all != nullptr ? all : cons(NIL, NIL);
}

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

object *read_list_from_string(const char *text) {
  if (text == nullptr) return NIL;
  return read_text(text, nullptr, nullptr);
}

object *read_from_string(const char *text) {
  if (text == nullptr) return NIL;
  tazu_position second{};
  size_t objects = 0;
  object *all = read_text(text, &second, &objects);
  if (all == NIL) return NIL;
  if (objects > 1) report_at(&second, msg_read_one);
  return car(all);
}

tazu_reader *tazu_reader_new(void) {
  void *block = mem_alloc(sizeof(tazu_reader));
  if (block == nullptr) return nullptr;
  return new (block) tazu_reader;
}

void tazu_reader_feed(tazu_reader *r, const char *bytes, size_t length) {
  if (r == nullptr || r->ended || bytes == nullptr || length == 0) return;
  size_t before = messages_written();
  read_piece(*r, bytes, length, false);
  if (r->failed) drop_unfinished(*r);
  r->errors += messages_written() - before;
}

void tazu_reader_end(tazu_reader *r) {
  if (r == nullptr || r->ended) return;
  size_t before = messages_written();
  end_reading(*r);
  r->ended = true;
  if (r->failed) drop_unfinished(*r);
  r->errors += messages_written() - before;
}

int tazu_reader_next(tazu_reader *r, object **out) {
  if (r == nullptr || out == nullptr) return 0;
  return r->parse.take(out) ? 1 : 0;
}

size_t tazu_reader_errors(const tazu_reader *r) { return r == nullptr ? 0 : r->errors; }
