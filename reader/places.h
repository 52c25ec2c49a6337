// reader/places.h - where the objects of a read stood in its text: the
// recorder that the reading engine tells of every element as the parser
// meets it, and the read of a whole text that keeps what it recorded
// (internal, never installed).
//
// A read of a whole text records the byte span of every element it makes,
// in the order their first tokens come: a list (or quoted form) before its
// elements, so that a walk of the objects read, a list before its elements,
// meets the spans one after another.  NILs have spans too: an empty list
// "()", and at top level a ")" that closes nothing, which reads as NIL.
// The head of a quoted form, the symbol quote, stands at its quote mark.
// Lines and columns are worked out from the offsets when asked for
// (tazu_place), so reading counts only bytes.
//
// A stream records only its top-level objects, with lines and columns, and
// only while they wait in its queue: its memory stays bounded.
#ifndef TAZU_PLACES_H
#define TAZU_PLACES_H

#include <stddef.h>
#include <stdint.h>

#include "alloc.h"
#include "scanner.h"
#include "tazu.h"
#include "tree_hash.h"
#include "walk.h"

// ---- spans of a whole text ----

// Byte offsets from 0.  A whole text is read up to INT32_MAX bytes, so an
// offset fits in 31 bits and the top bit of end is free for a flag.
struct text_span {
  uint32_t start;  // the element's first byte
  uint32_t end;    // just after its last byte; span_unclosed may be or'ed in
};
// In start: a top-level NIL that the next object replaced, as
// read_list_from_string drops it (its bytes are still those of the span).
// No object stands for it.
constexpr uint32_t span_dropped = 0x80000000u;
// In end: a list opened by "(" whose text ended before its ")"; it ends at
// its last token.
constexpr uint32_t span_unclosed = 0x80000000u;
inline uint32_t span_start(const text_span &s) { return s.start & ~span_dropped; }
inline uint32_t span_end(const text_span &s) { return s.end & ~span_unclosed; }
inline bool dropped(const text_span &s) { return (s.start & span_dropped) != 0; }

// The spans of a read, in pointer-free collector memory.
struct text_spans {
  text_span *spans = nullptr;
  size_t count = 0;
};

// A whole text's elements laid out flat as they were read (tree_hash.h),
// a node and an object for each span, in scratch memory that the caller
// releases with mem_scratch_free.  The head of a quoted form has the hash
// of the symbol quote and a null object (the read fills in its symbol at
// the end).
struct text_nodes {
  tree_node *nodes = nullptr;
  object **objs = nullptr;  // each also reachable from what was read
};

// read_list_from_string(text) into *all (the same objects, the same
// messages), recording the span of every element in *spans and, when
// nodes is not null, laying the elements out there.  False, with
// "out of memory" written and nothing kept, when memory ran out.
bool read_recorded(const char *text, object **all, text_spans *spans, text_nodes *nodes = nullptr);

// ---- the recorder ----
// The reading engine's text policy holds one and forwards the parser's
// place_ calls to it while it is on (see parser.h for when each comes).
// Every call that may allocate answers false when memory ran out.

// The last token read: where it ends is worked out when asked for.
struct last_token {
  tazu_position at;  // its first byte
  size_t bytes;      // its bytes, NUL bytes skipped not counted
  size_t lines;      // line ends inside it (a string's)
  size_t last_lf;    // the last of them, as an index among its bytes
};

// What both kinds of recording follow token by token.
struct token_track {
  bool closing = false;  // a ")" ends the lists now completing
  last_token last{};
  tazu_position close_at{};  // that ")"
};

// A list or quoted form still open in a whole text.
struct open_list {
  size_t span;
  uint64_t hash;   // of its elements so far, when laying out
  uint32_t count;  // its elements so far
};

// What the recorder keeps of a whole text: it lives on the stack of the
// read, so that a stream's reader carries none of it.
struct whole_record {
  whole_record() = default;
  whole_record(const whole_record &) = delete;
  whole_record &operator=(const whole_record &) = delete;
  ~whole_record() {
    mem_scratch_free(reinterpret_cast<char *>(nodes_));
    mem_scratch_free(reinterpret_cast<char *>(objs_));
  }

  token_track track;
  text_span *spans_ = nullptr;  // pointer-free
  size_t count_ = 0;
  size_t capacity_spans_ = 0;
  walk_stack<open_list, 32> open_;  // the lists and quoted forms still open
  bool laying_out_ = false;
  tree_node *nodes_ = nullptr;  // scratch memory, as large as the spans
  object **objs_ = nullptr;     // scratch memory: the parser holds each object too
  size_t top_ = 0;              // span of the top-level element being read
  size_t pending_ = 0;          // span of the top-level NIL the next object replaces
  size_t expected_ = 0;         // spans a text of its length may hold, as a rule
};

// A stream's top-level object, with where it stood.
struct top_place {
  tazu_position start, end;
  bool nil;
};

// What the recorder keeps of a stream, in a pointer-free block of its own,
// so that an idle reader stays small.
struct stream_record {
  token_track track;
  size_t depth = 0;                              // lists and quoted forms still open
  tazu_position top_start_{};                    // where the top-level object being read began
  size_t head_ = 0, queued_ = 0, capacity_ = 0;  // the ring of places
  top_place taken_{{}, {}, true};  // the last object taken from the queue; nil when none
  size_t nul_count_ = 0, nul_capacity_ = 0;
};

class place_recorder {
 public:
  place_recorder() = default;
  place_recorder(const place_recorder &) = delete;
  place_recorder &operator=(const place_recorder &) = delete;

  // Before the first token: record every element of a whole text of
  // length bytes (and lay them out, with nodes), or a stream's top-level
  // objects.
  void record_whole(whole_record *w, size_t length, bool nodes) {
    w_ = w;
    t_ = &w->track;
    mode_ = whole;
    w_->expected_ = length / 8;
    w_->laying_out_ = nodes;
  }
  // False when memory ran out.
  bool record_stream();
  bool on() const { return mode_ != off; }

  // Each call has the lexeme and its place, at: a stream's has its line
  // and column, a whole text's needs its offset only (lines() tells which).
  bool lines() const { return mode_ == stream; }

  // "(" where an element begins.
  bool open(const tazu_position &at) {
    t_->closing = false;
    t_->last = last_token{at, 1, 0, 0};
    if (mode_ == stream) {
      if (s_->depth++ == 0) begin_top(at);
      return true;
    }
    size_t i = w_->count_;
    return add(at.offset, 0, nullptr, 0, k_list) && w_->open_.push(open_list{i, 0, 0});
  }
  // "'": a quoted form, and its head at the quote mark.
  bool quote(const tazu_position &at) {
    if (!open(at)) return false;
    return mode_ == stream || add(at.offset, at.offset + 1, nullptr, quote_hash(), k_atom);
  }
  // An atom, or NIL for a ")" at top level that closes nothing.
  bool atom(object *o, const lexeme &l, const tazu_position &at) {
    t_->closing = false;
    t_->last = last_token{at, token_bytes(l), 0, 0};
    if (mode_ == stream) {
      // The lines of a string, while its bytes are at hand.
      if (l.type == TOKEN_STRING && l.length != 0 && memchr(l.text, '\n', l.length) != nullptr)
        count_lines(l);
      if (s_->depth == 0) begin_top(at);
      return true;
    }
    uint32_t start = static_cast<uint32_t>(at.offset);
    uint32_t end = static_cast<uint32_t>(at.offset + t_->last.bytes);
    return add(start, end, o, w_->laying_out_ ? atom_hash(o) : 0, k_atom);
  }
  // A ")" that ends the list being read.
  void close(const tazu_position &at) {
    t_->close_at = at;
    t_->closing = true;
  }
  // The innermost open list or quoted form is complete.  A quoted form
  // ends at its last token; a list at the ")" that ended it, or at its last
  // token when the text ran out first.
  bool done(object *value, bool paren) {
    bool closed = paren && t_->closing;
    if (closed) {
      t_->last = last_token{t_->close_at, 1, 0, 0};
      t_->closing = false;
    }
    if (mode_ == stream) {
      --s_->depth;
      return true;
    }
    tazu_position end{t_->last.at.offset + t_->last.bytes, 0, 0};
    open_list list = w_->open_.pop();
    size_t i = list.span;
    w_->spans_[i].end = static_cast<uint32_t>(end.offset) | (paren && !closed ? span_unclosed : 0);
    if (w_->laying_out_) {
      // An empty list is the atom NIL.
      tree_node &n = w_->nodes_[i];
      n = value == NIL ? tree_node{atom_hash(NIL), 1, k_atom}
                       : tree_node{list_hash(list.hash, list.count),
                                   static_cast<uint32_t>(w_->count_ - i), k_list};
      w_->objs_[i] = value;
      fold_up(n.hash);
    }
    return true;
  }
  // The tokens have run out: the lists still open end at their last token.
  void input_end() {
    if (t_ != nullptr) t_->closing = false;
  }
  // A top-level object has been read (nil: it is NIL); replaces: it takes
  // the place of a NIL read before, which is dropped.
  void top(bool nil, bool replaces) {
    if (mode_ != whole) return;
    if (replaces) w_->spans_[w_->pending_].start |= span_dropped;
    if (nil) w_->pending_ = w_->top_;
  }
  // Room for the place of one more object in the queue; then that object
  // (or, nil, the NIL kept at the end) has gone into the queue.
  bool room() { return mode_ != stream || s_->queued_ < s_->capacity_ || grow_queue(); }
  void queued(bool nil) {
    if (mode_ != stream) return;
    queue_[(s_->head_ + s_->queued_) % s_->capacity_] =
        top_place{s_->top_start_, nil ? tazu_position{} : end_of_last(), nil};
    s_->queued_++;
  }
  // The object at the head of the queue has been taken.
  void taken() {
    if (mode_ != stream || s_->queued_ == 0) return;
    s_->taken_ = queue_[s_->head_];
    s_->head_ = (s_->head_ + 1) % s_->capacity_;
    s_->queued_--;
  }
  // A NUL byte at offset was skipped (a stream's only).
  bool nul_skipped(size_t offset) { return mode_ != stream || add_nul(offset); }

  // A whole text's spans and nodes, handed over: the recorder keeps none.
  text_spans take_spans() {
    if (w_ == nullptr) return {};
    text_spans t{w_->spans_, w_->count_};
    w_->spans_ = nullptr;
    w_->count_ = w_->capacity_spans_ = 0;
    return t;
  }
  text_nodes take_nodes() {
    if (w_ == nullptr) return {};
    text_nodes t{w_->nodes_, w_->objs_};
    w_->nodes_ = nullptr;
    w_->objs_ = nullptr;
    return t;
  }
  // The place of the last object taken from a stream's queue; false when
  // none was taken or it was NIL.
  bool last_taken(tazu_position *start, tazu_position *end) const {
    if (s_ == nullptr || s_->taken_.nil) return false;
    if (start != nullptr) *start = s_->taken_.start;
    if (end != nullptr) *end = s_->taken_.end;
    return true;
  }

 private:
  enum mode_kind : uint8_t { off, whole, stream };

  static size_t token_bytes(const lexeme &l) {
    switch (l.type) {
      case TOKEN_STRING: return l.length + 2;
      case TOKEN_SYMBOL:
      case TOKEN_NUMBER: return l.length;
      default: return 1;
    }
  }

  // A new element's span (and node: an atom's is complete, a list's is
  // completed by done).
  bool add(uint32_t start, uint32_t end, object *o, uint64_t hash, tree_kind kind) {
    if (w_->count_ == w_->capacity_spans_ && !grow_spans()) return false;
    if (w_->open_.empty()) w_->top_ = w_->count_;
    if (w_->laying_out_) {
      w_->nodes_[w_->count_] = tree_node{hash, 1, kind};
      w_->objs_[w_->count_] = o;
      if (kind == k_atom) fold_up(hash);
    }
    w_->spans_[w_->count_++] = text_span{start, end};
    return true;
  }
  // An element complete: into the hash of the list it is in.
  void fold_up(uint64_t hash) {
    if (w_->open_.empty()) return;
    open_list &up = w_->open_.top();
    up.hash = hash_fold(up.hash, hash);
    up.count++;
  }
  bool grow_spans();
  bool grow_queue();
  bool add_nul(size_t offset);
  void begin_top(const tazu_position &at);
  void count_lines(const lexeme &l);
  tazu_position end_of_last() const;

  mode_kind mode_ = off;
  token_track *t_ = nullptr;    // in the record of the mode
  whole_record *w_ = nullptr;   // a whole text's, on the stack of its read
  stream_record *s_ = nullptr;  // a stream's, pointer-free
  top_place *queue_ = nullptr;  // a ring of s_->capacity_, pointer-free
  size_t *nuls_ = nullptr;      // offsets of NUL bytes skipped in the top-level object being read
};

#endif  // TAZU_PLACES_H
