// tests/arith_test.cc - the four arithmetic operations on INTEGERs, their
// wrap-around, the two open quotients, operand errors, and the orderings.
#include <gtest/gtest.h>
#include <limits.h>

#include <string>

#include "support/capture.h"
#include "tazu.h"

namespace {

using operation = object *(*)(object *, object *);

// The name goes into the trace of a failure, since a function pointer alone would not say which
// operation a row failed on.
struct named_operation {
  const char *name;
  operation fn;
};
// Operand errors are checked against this whole table, because the message names only the operand
// types and has to be the same for each operation.
const named_operation kOperations[] = {{"math_add", math_add},
                                       {"math_subtract", math_subtract},
                                       {"math_multiply", math_multiply},
                                       {"math_divide", math_divide}};

}  // namespace

// Results are taken modulo 2^32 and read back as signed. For example, 46341 * 46341 is 2147488281,
// which is past INT32_MAX, and taking off 4294967296 leaves -2147479015. INT32_MAX squared is 2^62
// - 2^32 + 1, which leaves 1.
TEST(arith, results_wrap_modulo_two_to_the_32) {
  struct Row {
    operation fn;
    int32_t a, b, want;
  };
  const Row rows[] = {
      {math_add, 7, 2, 9},
      {math_subtract, 7, 2, 5},
      {math_multiply, 7, 2, 14},
      {math_divide, 7, 2, 3},
      {math_subtract, 2, 7, -5},
      // An operand-valued result is still a new object.
      {math_add, 5, 0, 5},
      {math_subtract, 5, 0, 5},
      {math_multiply, 5, 1, 5},
      {math_divide, 5, 1, 5},
      {math_add, 0, 0, 0},
      {math_multiply, -7, 2, -14},
      {math_multiply, -7, -2, 14},
      {math_add, INT32_MAX, 1, INT32_MIN},
      {math_add, INT32_MIN, -1, INT32_MAX},
      {math_add, INT32_MAX, INT32_MAX, -2},
      {math_add, INT32_MIN, INT32_MIN, 0},
      {math_subtract, INT32_MIN, 1, INT32_MAX},
      {math_subtract, INT32_MAX, -1, INT32_MIN},
      {math_subtract, 0, INT32_MIN, INT32_MIN},
      {math_multiply, 65536, 65536, 0},
      {math_multiply, 46341, 46341, -2147479015},
      {math_multiply, INT32_MIN, -1, INT32_MIN},
      {math_multiply, INT32_MAX, INT32_MAX, 1},
      {math_multiply, INT32_MAX, 2, -2},
      // Division truncates toward zero and drops the remainder.
      {math_divide, -7, 2, -3},
      {math_divide, 7, -2, -3},
      {math_divide, -7, -2, 3},
      {math_divide, 1, 2, 0},
      {math_divide, -1, 2, 0},
      {math_divide, 5, -1, -5},
      {math_divide, INT32_MIN, 1, INT32_MIN},
      {math_divide, INT32_MIN, 2, -1073741824},
      {math_divide, INT32_MAX, -1, -INT32_MAX},
      {math_divide, INT32_MIN, INT32_MIN, 1},
      // The two quotients with no true 32-bit value.
      {math_divide, INT32_MIN, -1, INT32_MIN},
      {math_divide, 5, 0, 0},
      {math_divide, -5, 0, 0},
      {math_divide, 0, 0, 0},
      {math_divide, INT32_MIN, 0, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::to_string(r.a) + ", " + std::to_string(r.b));
    object *a = make_integer(r.a);
    object *b = make_integer(r.b);
    object *result = NIL;
    // An empty capture is part of the contract for every row: neither a wrapped result nor a zero
    // divisor writes a message.
    EXPECT_EQ(errors_of([&] { result = r.fn(a, b); }), "");
    // An ASSERT rather than an EXPECT, as the lines below read the result as an INTEGER. A wrong
    // type ends the test here, with the remaining rows not run.
    ASSERT_EQ(objtype(result), INTEGER);
    EXPECT_EQ(integer(result), r.want);
    EXPECT_NE(result, a);  // always a new object
    EXPECT_NE(result, b);
    EXPECT_EQ(integer(a), r.a);  // operands are left as they were
    EXPECT_EQ(integer(b), r.b);
  }
}

// Each bad pair must give one message and NIL. The message names the left operand's type first, so
// swapping the operands changes the text, and a type number without a name, such as 9, is shown as
// <UNKNOWN 9>.
TEST(arith, non_integer_operands_are_reported_by_type) {
  struct Row {
    object *a, *b;
    const char *line;
  };
  const Row rows[] = {
      {NIL, make_integer(5),
       "Can only operate on two numbers, don't know what to do with a NIL and a INTEGER\n"},
      {make_integer(5), make_symbol("x"),
       "Can only operate on two numbers, don't know what to do with a INTEGER and a SYMBOL\n"},
      {make_string("2"), NIL,
       "Can only operate on two numbers, don't know what to do with a STRING and a NIL\n"},
      {oalloc(9, 0), make_integer(5),
       "Can only operate on two numbers, don't know what to do with a <UNKNOWN 9> and a "
       "INTEGER\n"},
      {NIL, NIL, "Can only operate on two numbers, don't know what to do with a NIL and a NIL\n"},
      {list(make_integer(1), NIL), make_opaque(nullptr),
       "Can only operate on two numbers, don't know what to do with a CONS and a OPAQUE\n"},
      {make_integer(1), make_array(1, 2),
       "Can only operate on two numbers, don't know what to do with a INTEGER and a ARRAY\n"},
  };
  for (const Row &r : rows) {
    for (const named_operation &op : kOperations) {
      SCOPED_TRACE(std::string(op.name) + " " + r.line);
      // Starts as T so that the NIL checked below can only have come from the operation.
      object *result = T;
      EXPECT_EQ(errors_of([&] { result = op.fn(r.a, r.b); }), r.line);
      EXPECT_EQ(result, NIL);
    }
  }
  // A zero divisor only matters once both operands are numbers.
  object *result = T;
  // With a SYMBOL over 0 the type check has to win: the result is NIL with a message, where 5 over
  // 0 gives the INTEGER 0 and no message.
  EXPECT_EQ(errors_of([&] { result = math_divide(make_symbol("s"), make_integer(0)); }),
            "Can only operate on two numbers, don't know what to do with a SYMBOL and a INTEGER\n");
  EXPECT_EQ(result, NIL);
}

TEST(arith, smaller_and_larger_order_signed_values) {
  struct Row {
    int32_t a, b;
    // Two flags, because equal operands are neither smaller nor larger: 5 and 5 expect NIL from
    // both.
    bool smaller, larger;
  };
  const Row rows[] = {
      {-7, 2, true, false},
      {7, 2, false, true},
      {5, 5, false, false},
      {7, -2, false, true},
      {INT32_MIN, -1, true, false},
      {INT32_MAX, 1, false, true},
      {INT32_MIN, INT32_MAX, true, false},
      {-1, 0, true, false},
      {0, 0, false, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::to_string(r.a) + ", " + std::to_string(r.b));
    object *a = make_integer(r.a);
    object *b = make_integer(r.b);
    object *s = NIL, *l = NIL;
    // Both orderings run under one capture, so a message from either of them fails the row.
    EXPECT_EQ(errors_of([&] {
                s = smaller(a, b);
                l = larger(a, b);
              }),
              "");
    EXPECT_EQ(s, r.smaller ? T : NIL);
    EXPECT_EQ(l, r.larger ? T : NIL);
  }
}

// A non-integer is reported and then ordered as if it were INT32_MIN. So NIL is smaller than 5,
// but a CONS against INT32_MIN is a tie and gives NIL, as does a pair of two non-integers. With
// two bad operands there are two lines, the left operand's first, for smaller and larger alike.
TEST(arith, ordering_takes_a_non_integer_as_the_smallest_value) {
  struct Row {
    operation fn;
    object *a, *b;
    const char *err;
    bool want;
  };
  const Row rows[] = {
      {smaller, NIL, make_integer(5), "NIL is not an INTEGER\n", true},
      {larger, make_integer(5), make_symbol("x"), "SYMBOL is not an INTEGER\n", true},
      {smaller, make_string("a"), NIL, "STRING is not an INTEGER\nNIL is not an INTEGER\n", false},
      {larger, NIL, make_string("a"), "NIL is not an INTEGER\nSTRING is not an INTEGER\n", false},
      {larger, NIL, make_integer(INT32_MIN), "NIL is not an INTEGER\n", false},
      {smaller, make_integer(INT32_MIN), cons(NIL, NIL), "CONS is not an INTEGER\n", false},
      {smaller, make_integer(INT32_MIN), make_integer(INT32_MIN), "", false},
      {larger, make_opaque(nullptr), make_integer(-1), "OPAQUE is not an INTEGER\n", false},
      {smaller, oalloc(9, 0), make_integer(-1), "<UNKNOWN 9> is not an INTEGER\n", true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.err);
    object *result = NIL;
    // The message and the result are both checked, since a reported operand does not stop the
    // comparison: it can still give T.
    EXPECT_EQ(errors_of([&] { result = r.fn(r.a, r.b); }), r.err);
    EXPECT_EQ(result, r.want ? T : NIL);
  }
}
