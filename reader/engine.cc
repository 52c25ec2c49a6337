// reader/engine.cc - the reading engine: the scanner's lexemes handed to
// the parser, a byte order mark at the start and NUL bytes passed over;
// read_list_from_string, read_from_string and the streaming reader.
// Memory: every object read is fresh collector memory.  A streaming reader
// is one small scanning collector block that holds only the object and the
// token not yet complete, and the objects not yet taken: a large block of
// carried bytes or parser frames goes back once what needed it is done.
#include "tazu.h"

#include <limits.h>
#include <string.h>
#include <new>

#include "alloc.h"
#include "layout.h"
#include "messages.h"
#include "parser.h"
#include "places.h"
#include "reader.h"
#include "scan.h"
#include "scanner.h"
#include "token_text.h"

namespace {

// ---- texts ----
// Atoms straight from the scanner's lexemes, messages with their places.
//
// read_list_from_string writes every message of the scanner before every
// message of the parser, and the scanner learns of a string left open only
// at the end.  In that mode the parser's messages during the read (and the
// interning of quote, whose failure is a message too) wait in a log played
// back when the scanner is done.  A stream writes each as it arises.

class text_policy {
  // A SYMBOL or STRING to make from a lexeme: a Number token that is not an
  // INTEGER keeps its text as a SYMBOL.
  struct text_atom {
    int32_t kind;
    escapes e;
    size_t bytes;  // its text with the NUL; 0 for an empty token (null text)
  };

  static text_atom text_atom_of(int32_t type, const lexeme &l) {
    int32_t kind = type == TOKEN_STRING ? STRING : SYMBOL;
    escapes e = escapes_of(type, l.resolve);
    return text_atom{kind, e, l.length == 0 ? 0 : token_text_length(l.text, l.length, e) + 1};
  }

  static void fill(object *o, const text_atom &a, const lexeme &l) {
    if (a.bytes != 0) put_token_text(reinterpret_cast<char *>(words(o)[0]), l.text, l.length, a.e);
  }

 public:
  using item = lexeme;
  static constexpr bool has_dots = false;  // the scanner makes no Dot

  bool defer = false;
  bool failed = false;            // memory ran out keeping the log
  const scanner *scan = nullptr;  // the one whose lexemes come: it places them
  place_recorder places;

  void remember(tazu_position &place, const lexeme &l) { place = lexeme_place(*scan, l); }

  // Where the elements stand, for a recorder that is on: the line and
  // column of a lexeme are worked out only for a recorder that keeps them.
  tazu_position place_of(const lexeme &l) const {
    return places.lines() ? lexeme_place(*scan, l) : tazu_position{l.at, 0, 0};
  }
  bool place_open(const lexeme &l) { return !places.on() || places.open(place_of(l)); }
  bool place_quote(const lexeme &l) { return !places.on() || places.quote(place_of(l)); }
  bool place_atom(object *o, const lexeme &l) {
    return !places.on() || places.atom(o, l, place_of(l));
  }
  void place_close(const lexeme &l) {
    if (places.on()) places.close(place_of(l));
  }
  bool place_done(object *value, bool paren) { return !places.on() || places.done(value, paren); }
  void place_input_end() {
    if (places.on()) places.input_end();
  }
  void place_top(bool nil, bool replaces) {
    if (places.on()) places.top(nil, replaces);
  }
  bool place_room() { return !places.on() || places.room(); }
  void place_queued(bool nil) {
    if (places.on()) places.queued(nil);
  }
  void place_taken() {
    if (places.on()) places.taken();
  }

  object *atom(int32_t type, const lexeme &l) {
    int32_t value;
    if (type == TOKEN_NUMBER && number_token_integer(l.text, l.length, l.resolve, &value)) {
      object *o = mem_object(INTEGER, 1, 0);
      if (o != nullptr) o->value = value;
      return o;
    }
    text_atom a = text_atom_of(type, l);
    object *o = mem_text_object(a.kind, a.bytes);
    if (o != nullptr) fill(o, a, l);
    return o;
  }

  // A cell holding the atom, made together with it: at once for a token
  // with no escapes, the common case.
  [[gnu::always_inline]] object *atom_cell(int32_t type, const lexeme &l) {
    int32_t value;
    if (__builtin_expect(!l.resolve, true)) {
      if (type == TOKEN_NUMBER && raw_integer(l.text, l.length, &value))
        return mem_cons_with_integer(value);
      return mem_cons_with_text(type == TOKEN_STRING ? STRING : SYMBOL, l.text, l.length, l.padded);
    }
    return resolved_atom_cell(type, l);
  }

  [[gnu::noinline]] object *resolved_atom_cell(int32_t type, const lexeme &l) {
    int32_t value;
    if (type == TOKEN_NUMBER && number_token_integer(l.text, l.length, l.resolve, &value))
      return mem_cons_with_integer(value);
    text_atom a = text_atom_of(type, l);
    object *cell = mem_cons_with_atom(a.kind, a.bytes);
    if (cell != nullptr) fill(car_of(cell), a, l);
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
    tazu_position at = lexeme_place(*scan, l);
    if (!defer)
      report_at(&at, msg_too_many_closing);
    else
      note(nullptr, &at);
  }
  void malformed_dot() {}  // the scanner makes no Dot
  void paren_missing(const tazu_position &at) { report_at(&at, msg_paren_missing); }
  // The scanner makes no token of other types.
  void unknown_token(int32_t, int32_t, const lexeme &) {}
  void unknown_token_in_list(int32_t, int32_t, const lexeme &) {}

  // Drops the log after memory ran out.
  void forget() {
    log_ = nullptr;
    logged_ = log_capacity_ = 0;
  }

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
// The scanner hands each lexeme of a piece straight to the parser.  A NUL
// in a piece is passed over with a message; a byte order mark at the very
// start is passed over.

struct tazu_reader {
  tazu_reader() { parse.policy().scan = &scan; }
  tazu_reader(const tazu_reader &) = delete;
  tazu_reader &operator=(const tazu_reader &) = delete;

  scanner scan;
  parser<text_policy> parse;
  // A whole text's read measures what it makes as it goes (top_up): at the
  // first token at or past this offset, and each time after a stretch.
  size_t measure_at = SIZE_MAX;
  size_t text_length = 0;
  size_t made_before = 0;  // mem_allocated() when the read began
  size_t tokens = 0;
  size_t errors = 0;
  uint8_t bom_matched = 0;  // bytes of a byte order mark seen at the start
  bool bom_decided = false;
  bool ended = false;
  bool failed = false;
};

namespace {

// The collector heap that reading makes per byte of text, at most, on the
// real sets (bench/reader_bench measures it): a KiCad symbol library 13 to
// 16 bytes, a footprint 11 to 18 (13 on the whole set), an Emacs Lisp
// source 1 to 17 (7 on average, its comments making no objects).
constexpr size_t heap_bytes_per_text_byte = 16;
// A whole text measures what it makes after each sixteenth of it, and at
// least each 256 KiB.
constexpr size_t measure_every_min = 256 << 10;

// The heap that length bytes of text may make, at most SIZE_MAX (a 32-bit
// target reads texts of more than 256 MiB).
inline size_t heap_for(size_t length) {
  return length > SIZE_MAX / heap_bytes_per_text_byte ? SIZE_MAX
                                                      : length * heap_bytes_per_text_byte;
}

inline size_t measure_stretch(size_t length) {
  return length / 16 > measure_every_min ? length / 16 : measure_every_min;
}

// Room for the objects of a whole text at once spares the heap growing step
// by step, with collections on the way that mark what is being read; its
// first sixteenth then tells how much the rest will make.
void reserve_for(tazu_reader &r, size_t length) {
  mem_reserve(heap_for(length));
  r.text_length = length;
  r.made_before = mem_allocated();
  r.measure_at = measure_stretch(length);
}

// The read has come to offset: room for the rest of the text at the heap
// made so far per byte, so that a text that makes more than the first
// reservation allowed for gets it before it runs out, with no collection.
[[gnu::noinline]] void top_up(tazu_reader &r, size_t offset) {
  size_t made = mem_allocated() - r.made_before;
  // The count is the whole process's: other threads' allocation may swell
  // it, so the rate is taken at most twice the one first reserved for.
  size_t per_byte = made / (offset + 1) + 1;
  if (per_byte > 2 * heap_bytes_per_text_byte) per_byte = 2 * heap_bytes_per_text_byte;
  size_t rest = r.text_length > offset ? r.text_length - offset : 0;
  size_t more = rest / 8 * 9;  // and an eighth more
  mem_reserve(more > SIZE_MAX / per_byte ? SIZE_MAX : more * per_byte, false);
  r.measure_at = offset + measure_stretch(r.text_length);
}

// The scanner's sink: the parser.
struct parse_sink {
  tazu_reader &r;

  [[gnu::always_inline]] bool take(const scanner &, const lexeme &l) {
    if (__builtin_expect(l.at >= r.measure_at, false)) top_up(r, l.at);
    r.tokens++;
    if (l.type == TOKEN_SYMBOL || l.type == TOKEN_NUMBER || l.type == TOKEN_STRING)
      r.parse.atom(l.type, l);
    else
      r.parse.feed(0, l.type, l);
    if (__builtin_expect(!r.parse.failed() && !r.parse.policy().failed, true)) return true;
    r.failed = true;
    return false;
  }
};

// p[0..n), which holds no NUL.
void read_bytes(tazu_reader &r, const char *p, size_t n) {
  if (n == 0 || r.failed) return;
  parse_sink sink{r};
  scan(r.scan, reinterpret_cast<const unsigned char *>(p), n, sink);
  if (r.scan.failed) r.failed = true;
}

// A piece of the text; with terminated, p[n] is NUL (p[0..n) holds none).
void read_piece(tazu_reader &r, const char *p, size_t n, bool terminated) {
  while (!r.bom_decided && n > 0) {
    if (static_cast<unsigned char>(*p) != byte_order_mark[r.bom_matched]) {
      r.bom_decided = true;  // what matched so far is ordinary bytes
      read_bytes(r, reinterpret_cast<const char *>(byte_order_mark), r.bom_matched);
      break;
    }
    p++;
    n--;
    if (++r.bom_matched == 3) {
      r.bom_decided = true;
      scanner_skip(r.scan, 3);
    }
  }
  if (terminated) return read_bytes(r, p, n);
  while (n > 0 && !r.failed) {
    const char *nul = static_cast<const char *>(memchr(p, '\0', n));
    size_t part = nul ? static_cast<size_t>(nul - p) : n;
    read_bytes(r, p, part);
    if (nul == nullptr || r.failed) return;
    tazu_position at = scanner_place(r.scan);
    report_at(&at, msg_nul_skipped);
    if (!r.parse.policy().places.nul_skipped(at.offset)) {
      r.failed = true;
      return;
    }
    scanner_skip(r.scan, 1);
    p += part + 1;
    n -= part + 1;
  }
}

void end_reading(tazu_reader &r) {
  if (!r.bom_decided) {
    r.bom_decided = true;
    read_bytes(r, reinterpret_cast<const char *>(byte_order_mark), r.bom_matched);
  }
  if (r.failed) return;
  parse_sink sink{r};
  scanner_end(r.scan, sink);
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
// With spans, the places are recorded there, and *failed tells whether
// memory ran out.
object *read_text(const char *text, tazu_position *second, size_t *objects,
                  text_spans *spans = nullptr, text_nodes *nodes = nullptr,
                  bool *failed = nullptr) {
  size_t length = strlen(text);
  bool whole = length <= INT32_MAX;
  if (!whole) length = INT32_MAX;
  tazu_reader r;
  reserve_for(r, length);
  r.parse.policy().defer = true;
  whole_record record;
  if (spans != nullptr) r.parse.policy().places.record_whole(&record, length, nodes != nullptr);
  read_piece(r, text, length, whole);
  if (!r.failed) end_reading(r);
  if (second != nullptr) *second = r.parse.second_start();
  if (objects != nullptr) *objects = r.parse.objects();
  if (failed != nullptr) *failed = r.failed;
  if (r.failed) {
    // Memory ran out: what was read is dropped, and nothing on this stack
    // may keep it from the collection that lets the next call work.
    r.parse.take_all();
    r.parse.policy().forget();
    r.parse.policy().places.take_spans();
    return NIL;
  }
  if (spans != nullptr) *spans = r.parse.policy().places.take_spans();
  if (nodes != nullptr) *nodes = r.parse.policy().places.take_nodes();
  return reader_take_all(&r);
}

}  // namespace

tazu_reader *reader_new(bool places) {
  void *block = mem_alloc(sizeof(tazu_reader));
  if (block == nullptr) return nullptr;
  tazu_reader *r = new (block) tazu_reader;
  if (places && !r->parse.policy().places.record_stream()) return nullptr;
  return r;
}

bool read_recorded(const char *text, object **all, text_spans *spans, text_nodes *nodes) {
  bool failed = false;
  *all = read_text(text, nullptr, nullptr, spans, nodes, &failed);
  return !failed;
}

object *reader_take_all(tazu_reader *r) {
  if (r == nullptr || r->failed || r->tokens == 0) return NIL;
  object *all = r->parse.take_all();
  return all != nullptr ? all : cons(NIL, NIL);
}

// ---- exported ----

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

tazu_reader *tazu_reader_new(void) { return reader_new(true); }

// The messages of a reader's calls are counted on the calling thread, so
// that neither other threads nor a handler's own calls add to them.
void tazu_reader_feed(tazu_reader *r, const char *bytes, size_t length) {
  if (r == nullptr || r->ended || bytes == nullptr || length == 0) return;
  message_tally tally(&r->errors);
  // Room for what a large piece makes, grown ahead with no collection: one
  // now would mark the objects read so far, all of them live, and the
  // collector still collects on its own as the heap fills.
  mem_reserve(heap_for(length), false);
  read_piece(*r, bytes, length, false);
  if (r->failed) drop_unfinished(*r);
}

void tazu_reader_end(tazu_reader *r) {
  if (r == nullptr || r->ended) return;
  message_tally tally(&r->errors);
  end_reading(*r);
  r->ended = true;
  if (r->failed) drop_unfinished(*r);
}

int tazu_reader_next(tazu_reader *r, object **out) {
  if (r == nullptr || out == nullptr) return 0;
  return r->parse.take(out) ? 1 : 0;
}

size_t tazu_reader_errors(const tazu_reader *r) { return r == nullptr ? 0 : r->errors; }

int tazu_reader_place(tazu_reader *r, tazu_position *start, tazu_position *end) {
  if (r == nullptr) return 0;
  return r->parse.policy().places.last_taken(start, end) ? 1 : 0;
}
