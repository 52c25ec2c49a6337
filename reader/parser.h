// reader/parser.h - the parser, which turns tokens into objects one token
// at a time (internal, never installed).  It is a template on a policy that
// makes the atoms and writes the messages: host token arrays (parse.cc) and
// the scanner's lexemes (engine.cc) each have one.
// Memory: every object read is fresh collector memory; the lists being read
// are kept on an explicit stack (in the parser, then scanning collector
// memory), so reading takes the same C stack at any length or depth.  The
// stack shrinks as the reading comes back up: a parser that lives on (a
// stream's) keeps no room a deep object needed once it is done.
#ifndef TAZU_PARSER_H
#define TAZU_PARSER_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "alloc.h"
#include "layout.h"
#include "tazu.h"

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
//
// The policy is also told where each element begins and ends (the place_
// calls), so that a policy that records places sees them in reading order;
// a place_ call that answers false has run out of memory, and the read
// fails as when an object cannot be made.

enum frame_kind : uint8_t {
  as_object,         // the value of a parse_object: top level or a Dot's tail
  as_element,        // the next element of the list below
  as_final_element,  // the last element of the list below, which then ends
};

struct parse_frame {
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
  [[gnu::noinline]] void feed(int32_t index, int32_t type, const item &it) {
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

  // A Symbol, String or Number token: feed(index, type, it), with the
  // common case, an element of a list, at once.
  [[gnu::always_inline]] void atom(int32_t type, const item &it) {
    if (__builtin_expect(depth_ != 0 && !Policy::has_dots, true)) {
      parse_frame &f = frames_[depth_ - 1];
      f.at_start = false;
      object *cell = policy_.atom_cell(type, it);
      if (cell == nullptr || !policy_.place_atom(car_of(cell), it)) return fail();
      append_cell(f, cell);
      return;
    }
    feed(0, type, it);
  }

  // The tokens have run out: every list still open ends here, and when one
  // opened by an Open ends for that reason alone, the policy says so at the
  // outermost such Open.  A list that a message ends (a Dot's tail with
  // nothing after it) is ended, not unfinished, and so is every list that
  // its ending ends.
  void end_of_input() {
    bool unfinished = false;
    policy_.place_input_end();
    while (depth_ > 0 && !failed_) {
      if (tail_pending_) {
        tail_pending_ = false;
        policy_.malformed_dot();
        finish(NIL);
      } else if (top().wants_tail) {
        deliver(NIL);  // parse_object with nothing left
      } else {
        size_t open = parens_;
        finish(NIL);
        if (parens_ < open) unfinished = true;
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
    policy_.place_taken();
    return true;
  }
  // Every top-level object not yet taken, as a list (null for none).
  object *take_all() {
    object *all = queue_;
    queue_ = queue_last_ = nullptr;
    return all;
  }

  // Drops the unfinished object after memory ran out: nothing of it stays
  // reachable from the parser, whose frame stack goes back to its local
  // array.
  void abandon() {
    for (size_t i = 0; i < depth_; i++) frames_[i].head = frames_[i].last = nullptr;
    frames_ = local_;
    capacity_ = local_frames;
    tail_ = nullptr;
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
  parse_frame &top() { return frames_[depth_ - 1]; }

  void fail() {
    failed_ = true;
    abandon();
  }

  void push_frame(frame_kind kind, bool at_start, object *head, bool paren, const item &it) {
    if (depth_ == capacity_ && !grow()) return;
    frames_[depth_++] = parse_frame{head, head, kind, at_start, false, paren};
    if (paren && parens_++ == 0) policy_.remember(outer_open_, it);
  }

  [[gnu::noinline]] bool grow() {
    size_t capacity = capacity_ * 2;
    parse_frame *bigger =
        static_cast<parse_frame *>(mem_alloc_held(capacity * sizeof(parse_frame)));
    if (bigger == nullptr) {
      fail();
      return false;
    }
    memcpy(bigger, frames_, depth_ * sizeof(parse_frame));
    // The frames left behind would keep the lists they held.
    if (frames_ == local_) memset(local_, 0, sizeof local_);
    frames_ = bigger;
    capacity_ = capacity;
    return true;
  }

  void append(parse_frame &f, object *element) {
    object *cell = mem_pair(CONS, element, NIL);
    if (cell == nullptr) return fail();
    append_cell(f, cell);
  }

  static void append_cell(parse_frame &f, object *cell) {
    if (f.last != nullptr)
      set_cdr_of(f.last, cell);
    else
      f.head = cell;
    f.last = cell;
  }

  void open_quote(frame_kind kind, const item &it) {
    object *cell = policy_.quote_cell();
    if (cell == nullptr || !policy_.place_quote(it)) return fail();
    push_frame(kind, false, cell, false, it);
  }

  // One token where an object is expected.
  void parse_object(int32_t index, int32_t type, const item &it) {
    if (depth_ == 0) policy_.remember(top_start_, it);
    switch (type) {
      case TOKEN_OPEN:
        if (!policy_.place_open(it)) return fail();
        push_frame(as_object, true, nullptr, true, it);
        break;
      case TOKEN_SYMBOL:
      case TOKEN_STRING:
      case TOKEN_NUMBER: {
        object *atom = policy_.atom(type, it);
        if (atom == nullptr || !policy_.place_atom(atom, it)) return fail();
        deliver(atom);
        break;
      }
      case TOKEN_CLOSE:
        policy_.too_many_closing(it);
        if (!policy_.place_atom(NIL, it)) return fail();  // the NIL read in its place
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
    parse_frame &f = top();
    switch (type) {
      case TOKEN_CLOSE:
        policy_.place_close(it);
        finish(NIL);
        break;
      case TOKEN_OPEN:
        f.at_start = false;
        if (!policy_.place_open(it)) return fail();
        push_frame(as_element, true, nullptr, true, it);
        break;
      case TOKEN_SYMBOL:
      case TOKEN_STRING:
      case TOKEN_NUMBER: {
        f.at_start = false;
        object *cell = policy_.atom_cell(type, it);
        if (cell == nullptr || !policy_.place_atom(car_of(cell), it)) return fail();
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

  // After a list ends: a frame stack that the depth now uses less than a
  // quarter of goes back to half its size, or to the local frames once they
  // hold it, so that a deep object leaves no large stack behind.
  void shrink() {
    if (__builtin_expect(frames_ == local_ || depth_ * 4 > capacity_, true)) return;
    shrink_frames();
  }

  [[gnu::noinline]] void shrink_frames() {
    if (depth_ <= local_frames) {
      memcpy(local_, frames_, depth_ * sizeof(parse_frame));
      frames_ = local_;
      capacity_ = local_frames;
      return;
    }
    size_t capacity = capacity_ / 2;
    parse_frame *smaller =
        static_cast<parse_frame *>(mem_alloc_held(capacity * sizeof(parse_frame)));
    if (smaller == nullptr) return fail();
    memcpy(smaller, frames_, depth_ * sizeof(parse_frame));
    frames_ = smaller;
    capacity_ = capacity;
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
    policy_.place_top(o == NIL, pending_nil_);
    if (o == NIL) {
      pending_nil_ = true;
      return;
    }
    pending_nil_ = false;
    enqueue(o);
  }

  void enqueue(object *o) {
    if (!policy_.place_room()) return fail();
    object *cell = mem_pair(CONS, o, NIL);
    if (cell == nullptr) return fail();
    if (queue_last_ != nullptr)
      set_cdr_of(queue_last_, cell);
    else
      queue_ = cell;
    queue_last_ = cell;
    objects_++;
    policy_.place_queued(o == NIL);
  }

  // Ends the list on top of the stack with the final cdr tail and hands it
  // on, ending further lists for as long as that ends them too.
  [[gnu::always_inline]] void finish(object *tail) {
    end_lists(tail);
    shrink();
  }

  [[gnu::always_inline]] void end_lists(object *tail) {
    for (;;) {
      parse_frame f = frames_[--depth_];
      // A finished parse_frame keeps nothing alive in a reader that lives on.
      frames_[depth_].head = frames_[depth_].last = nullptr;
      if (f.paren) parens_--;
      object *value = tail;
      if (f.last != nullptr) {
        set_cdr_of(f.last, tail);
        value = f.head;
      }
      if (!policy_.place_done(value, f.paren)) return fail();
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
  static constexpr size_t local_frames = 4;
  size_t depth_ = 0;
  size_t capacity_ = local_frames;
  parse_frame local_[local_frames] = {};  // cleared: stale stack words would look like roots
  parse_frame *frames_ = local_;
};

#endif  // TAZU_PARSER_H
