// math/arith.cc - 32-bit integer arithmetic and ordering on INTEGER objects.
// Every value is computed in uint32_t, so sums, differences and products wrap
// modulo 2^32 without undefined behaviour.
// Memory: each arithmetic result is one new INTEGER record.
#include "tazu.h"

#include "layout.h"
#include "messages.h"

namespace {

enum math_code { op_add = 0, op_subtract = 1, op_multiply = 2, op_divide = 3 };

// Truncates toward zero.  The two quotients that C++ leaves undefined are
// fixed here: a divisor of 0 gives 0, and INT32_MIN / -1 gives INT32_MIN
// (the true quotient wrapped to 32 bits).
int32_t quotient(int32_t x, int32_t y) {
  if (y == 0) return 0;
  if (y == -1) return static_cast<int32_t>(0u - static_cast<uint32_t>(x));
  return x / y;
}

// The one routine behind the four arithmetic operations.
object *math_op(object *a, object *b, math_code op) {
  if (!is_type(a, INTEGER) || !is_type(b, INTEGER))
    return tazu_error(msg_math_operands, type_str(a), type_str(b));
  uint32_t x = static_cast<uint32_t>(int_value(a));
  uint32_t y = static_cast<uint32_t>(int_value(b));
  uint32_t r = 0;
  switch (op) {
    case op_add: r = x + y; break;
    case op_subtract: r = x - y; break;
    case op_multiply: r = x * y; break;
    case op_divide: r = static_cast<uint32_t>(quotient(int_value(a), int_value(b))); break;
  }
  return make_integer(static_cast<int32_t>(r));
}

}  // namespace

object *math_add(object *a, object *b) { return math_op(a, b, op_add); }
object *math_subtract(object *a, object *b) { return math_op(a, b, op_subtract); }
object *math_multiply(object *a, object *b) { return math_op(a, b, op_multiply); }
object *math_divide(object *a, object *b) { return math_op(a, b, op_divide); }

// The first operand is converted, and reported if need be, before the second.
object *smaller(object *a, object *b) {
  int32_t x = integer(a);
  int32_t y = integer(b);
  return truth(x < y);
}

object *larger(object *a, object *b) {
  int32_t x = integer(a);
  int32_t y = integer(b);
  return truth(x > y);
}
