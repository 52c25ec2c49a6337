// core/messages.h - every message the library writes, grouped by subsystem.
// Each is a printf format handed to tazu_error, which adds the newline.
#ifndef TAZU_MESSAGES_H
#define TAZU_MESSAGES_H

#include <stddef.h>
#include <stdint.h>

#include "tazu.h"

// ---- the message path (core/object.cc) ----
// tazu_error with the place in the text read that the message is about
// (null when it comes from no text); returns NIL.
object *report_at(const tazu_position *where, const char *fmt, ...) TAZU_PRINTF(2, 3);
// How many messages have been written since the library was loaded.
uint64_t messages_written();
// While one is in scope, every message this thread writes adds 1 to
// *tally, except those that a message handler's own calls into the library
// write meanwhile (they count for a tally of their own, if any).  An inner
// one takes over until it ends.
class message_tally {
 public:
  explicit message_tally(size_t *tally);
  ~message_tally();
  message_tally(const message_tally &) = delete;
  message_tally &operator=(const message_tally &) = delete;

 private:
  size_t *outer_;
};

// ---- allocation ----
constexpr const char msg_out_of_memory[] = "out of memory";

// ---- accessors ----
constexpr const char msg_car_of[] = "cannot take CAR of %s %s";
constexpr const char msg_cdr_of[] = "cannot take CDR of %s %s";
constexpr const char msg_set_car[] = "cannot set CAR of %s";
constexpr const char msg_set_cdr[] = "cannot set CDR of %s";
constexpr const char msg_not_symbol[] = "%s is not a SYMBOL";
constexpr const char msg_not_integer[] = "%s is not an INTEGER";
constexpr const char msg_not_opaque[] = "%s is not a OPAQUE";

// ---- symbol table ----
constexpr const char msg_intern_uninit[] = "cannot INTERN before tazu_init";

// ---- list surgery ----
constexpr const char msg_lastn_negative[] = "2nd arg cannot be negative -- LASTN";
constexpr const char msg_lastn_range[] = "2nd arg can only be 0 or 1 -- LASTN";
constexpr const char msg_nconc_with[] = "cannot NCONC with %s";
constexpr const char msg_dequeue_from[] = "cannot DEQUEUE from %s";
constexpr const char msg_dequeue_dotted[] = "cannot DEQUEUE from dotted list";
constexpr const char msg_push_target[] = "Target %s not a cons -- PUSH";

// ---- search, mapping, conversion ----
constexpr const char msg_map1_list[] = "MAP1 needs a CONS 2nd parameter, not %s";
constexpr const char msg_map2_lists[] =
    "MAP2 2nd and 3rd parameter should be both CONS, not %s and %s";
constexpr const char msg_to_array_list[] = "1st arg has to be a list -- STRING-LIST-TO-ARRAY";
constexpr const char msg_list_kind[] = "only know how to make a LIST of symbols or strings";

// ---- reader ----
constexpr const char msg_string_unterminated[] = "Parse error: final string delimiter missing";
constexpr const char msg_nul_skipped[] = "Parse error: NUL byte skipped";
constexpr const char msg_paren_missing[] = "Parse error: final closing paren missing";
constexpr const char msg_cannot_read_file[] = "cannot read %s: %s";
constexpr const char msg_cannot_read_stream[] = "cannot read stream: %s";

// ---- parser ----
constexpr const char msg_too_many_closing[] = "Too many closing parens";
constexpr const char msg_malformed_dot[] = "Malformed dotted pair";
constexpr const char msg_unknown_token[] = "Unknown token %d %s";
constexpr const char msg_unknown_token_in_list[] = "Unknown token %d %s:%s";
constexpr const char msg_read_one[] = "Can only read one object at a time -- READ-FROM-STRING";

// ---- equality and arithmetic ----
constexpr const char msg_eql_unknown[] = "unknown type %d -- EQL";
constexpr const char msg_math_operands[] =
    "Can only operate on two numbers, don't know what to do with a %s and a %s";

// ---- getting at the data ----
constexpr const char msg_make_double[] = "cannot make a number of %s -- TAZU_MAKE_DOUBLE";
constexpr const char msg_bad_path[] = "bad path %.*s -- TAZU_FIND";
constexpr const char msg_bad_pattern_scan[] = "bad pattern %s -- TAZU_SCAN";
constexpr const char msg_bad_pattern_build[] = "bad pattern %s -- TAZU_BUILD";
constexpr const char msg_build_nan[] = "cannot make a number of %s -- TAZU_BUILD";
constexpr const char msg_build_null_text[] = "cannot make a %s of a null text -- TAZU_BUILD";
constexpr const char msg_build_splice[] = "cannot splice %s into a list -- TAZU_BUILD";

#endif  // TAZU_MESSAGES_H
