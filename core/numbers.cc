// core/numbers.cc - numbers out of INTEGERs and the SYMBOLs that hold
// decimal texts, and the objects that stand for an int64 or a double.
// Memory: nothing here allocates but the objects made; the texts are built
// on the C stack.
//
// Both directions are independent of the locale.  Reading takes the digits
// itself and, when the value is not exact in a double's arithmetic, hands
// the validated text to strtod_l with the C locale, created once.  Writing
// takes the digits of "%.*e" and ignores whatever decimal point the locale
// put between them.
#include "tazu.h"

#include <float.h>
#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "layout.h"
#include "messages.h"

namespace {

// ---- the C locale ----
// Made by the first conversion that needs it and kept for the life of the
// process.  Two threads may both make one: the loser frees its own.  With
// LC_ALL_MASK and "C" the C library hands back its built-in locale, so this
// does not fail in practice; when it does, such a text is not converted.
locale_t c_locale_object = nullptr;

locale_t c_locale() {
  locale_t l = __atomic_load_n(&c_locale_object, __ATOMIC_ACQUIRE);
  if (l != nullptr) return l;
  l = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (l == nullptr) return nullptr;
  locale_t expected = nullptr;
  if (!__atomic_compare_exchange_n(&c_locale_object, &expected, l, false, __ATOMIC_ACQ_REL,
                                   __ATOMIC_ACQUIRE)) {
    freelocale(l);
    l = expected;
  }
  return l;
}

// ---- reading ----

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The powers of ten that a double holds exactly.
constexpr double exact_powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A decimal name as it was checked: the value is mantissa * 10^exponent
// when exact is set (every significant digit is in mantissa).
struct decimal {
  bool negative = false;
  bool nonzero = false;  // some digit is not 0
  bool exact = true;
  uint64_t mantissa = 0;
  int64_t exponent = 0;
};

// An optional sign, digits with at most one point and at least one digit,
// then optionally e or E, an optional sign and digits; nothing else.
bool parse_decimal(const char *s, decimal *d) {
  const char *p = s;
  if (*p == '+' || *p == '-') d->negative = *p++ == '-';
  int significant = 0;
  int64_t scale = 0;  // from digits after the point, and digits not kept
  bool any_digit = false;
  bool point = false;
  for (;; p++) {
    if (*p == '.') {
      if (point) return false;
      point = true;
      continue;
    }
    if (!is_digit(*p)) break;
    any_digit = true;
    unsigned digit = static_cast<unsigned>(*p - '0');
    if (digit != 0) d->nonzero = true;
    if (d->mantissa == 0 && digit == 0) {  // a leading zero
      if (point) scale--;
      continue;
    }
    if (significant < 19) {
      d->mantissa = d->mantissa * 10 + digit;
      significant++;
      if (point) scale--;
    } else {
      d->exact = false;  // strtod_l takes the whole text
    }
  }
  if (!any_digit) return false;
  if (*p == 'e' || *p == 'E') {
    p++;
    bool negative_exponent = false;
    if (*p == '+' || *p == '-') negative_exponent = *p++ == '-';
    if (!is_digit(*p)) return false;
    int64_t e = 0;
    for (; is_digit(*p); p++)
      if (e < 100000000) e = e * 10 + (*p - '0');  // far past any double
    scale += negative_exponent ? -e : e;
  }
  if (*p != '\0') return false;
  d->exponent = scale;
  return true;
}

// The nearest double to a checked decimal name; false when it is beyond
// the double range (it rounds to an infinity, or a nonzero value rounds to
// zero).
bool decimal_value(const char *s, const decimal &d, double *out) {
  double v;
  if (!d.nonzero) {
    v = 0.0;
  } else if (d.exact && d.mantissa <= (uint64_t{1} << 53) && d.exponent >= -22 &&
             d.exponent <= 22 && FLT_EVAL_METHOD == 0) {
    // Both operands are exact and IEEE division and multiplication round
    // correctly: the result is the nearest double.
    double m = static_cast<double>(d.mantissa);
    v = d.exponent < 0 ? m / exact_powers[-d.exponent] : m * exact_powers[d.exponent];
  } else {
    locale_t c = c_locale();
    if (c == nullptr) return false;
    v = fabs(strtod_l(s, nullptr, c));
  }
  if (isinf(v) || (v == 0.0 && d.nonzero)) return false;
  *out = d.negative ? -v : v;
  return true;
}

// The double a text reads as, for checking a text made here.
double read_back(const char *text) {
  decimal d;
  double v = 0.0;
  if (parse_decimal(text, &d)) decimal_value(text, d, &v);
  return v;
}

// ---- writing ----

// The significant digits of a double, with the exponent of the first:
// d[0].d[1]...d[n-1] times 10^exponent.
struct digit_string {
  char d[20];
  int n;
  int exponent;
};

// The digits of |v| correctly rounded to precision significant digits.
// Only the digits and the exponent are taken from the formatted text, never
// the decimal point, which the locale chooses.
void rounded_digits(double v, int precision, digit_string *out) {
  char text[64];
  snprintf(text, sizeof text, "%.*e", precision - 1, fabs(v));
  const char *p = text;
  out->n = 0;
  for (; *p != 'e' && *p != '\0'; p++)
    if (is_digit(*p) && out->n < precision) out->d[out->n++] = *p;
  int exponent = 0;
  bool negative = false;
  if (*p == 'e') {
    p++;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    for (; is_digit(*p); p++) exponent = exponent * 10 + (*p - '0');
  }
  out->exponent = negative ? -exponent : exponent;
}

// The digits as a C-locale text in exponent form, for reading back.
void exponent_text(const digit_string &s, char *text, size_t size) {
  char *p = text;
  *p++ = s.d[0];
  if (s.n > 1) {
    *p++ = '.';
    memcpy(p, s.d + 1, static_cast<size_t>(s.n - 1));
    p += s.n - 1;
  }
  snprintf(p, size - static_cast<size_t>(p - text), "e%d", s.exponent);
}

// Whether the digits read back as |v| exactly; *read gets what they read
// as.
bool reads_back(const digit_string &s, double v, double *read) {
  char text[48];
  exponent_text(s, text, sizeof text);
  *read = read_back(text);
  double a = fabs(v);
  return memcmp(read, &a, sizeof a) == 0;
}

void drop_trailing_zeros(digit_string *s) {
  while (s->n > 1 && s->d[s->n - 1] == '0') s->n--;
}

// One unit more in the last digit.
void next_up(digit_string *s) {
  int i = s->n - 1;
  while (i >= 0 && s->d[i] == '9') s->d[i--] = '0';
  if (i >= 0) {
    s->d[i]++;
  } else {
    s->d[0] = '1';
    for (int j = 1; j < s->n; j++) s->d[j] = '0';
    s->exponent++;
  }
}

// The fewest digits that read back as v (finite, not zero).  For a normal
// double, fewer than 16 digits read back only when the 15 nearest do (the
// double lies within 1.2e-16 of its value times any shorter text that reads
// back as it, much closer than 15-digit texts lie to one another), so 15,
// 16 and 17 digits are tried.  Among 16-digit texts the nearest one may miss
// where the next higher would not: just above a power of two the doubles
// below lie twice as close as those above.  A subnormal double has fewer
// bits, and its digits are tried from one up.
void shortest_digits(double v, digit_string *out) {
  double a = fabs(v);
  double read;
  if (a < DBL_MIN) {
    for (int precision = 1; precision < 17; precision++) {
      rounded_digits(v, precision, out);
      if (reads_back(*out, v, &read)) return drop_trailing_zeros(out);
    }
  } else {
    rounded_digits(v, 15, out);
    if (reads_back(*out, v, &read)) return drop_trailing_zeros(out);
    rounded_digits(v, 16, out);
    if (reads_back(*out, v, &read)) return drop_trailing_zeros(out);
    uint64_t bits;
    memcpy(&bits, &a, sizeof bits);
    bool power_of_two = (bits & ((uint64_t{1} << 52) - 1)) == 0;
    if (power_of_two && read < a) {
      digit_string up = *out;
      next_up(&up);
      if (reads_back(up, v, &read)) {
        *out = up;
        return drop_trailing_zeros(out);
      }
    }
  }
  rounded_digits(v, 17, out);
  drop_trailing_zeros(out);
}

// The text of a finite, nonzero double: without an exponent for
// 1e-7 <= |v| < 1e21, with one otherwise; no trailing zero after a point
// and no trailing point.
void double_text(double v, char *text) {
  digit_string s;
  shortest_digits(v, &s);
  char *p = text;
  if (signbit(v)) *p++ = '-';
  if (s.exponent >= -7 && s.exponent <= 20) {
    if (s.exponent < 0) {
      *p++ = '0';
      *p++ = '.';
      for (int i = -1; i > s.exponent; i--) *p++ = '0';
      memcpy(p, s.d, static_cast<size_t>(s.n));
      p += s.n;
    } else {
      int whole = s.exponent + 1;  // digits before the point
      for (int i = 0; i < whole; i++) *p++ = i < s.n ? s.d[i] : '0';
      if (s.n > whole) {
        *p++ = '.';
        memcpy(p, s.d + whole, static_cast<size_t>(s.n - whole));
        p += s.n - whole;
      }
    }
    *p = '\0';
  } else {
    exponent_text(s, p, 40);
  }
}

}  // namespace

// ---- the exported calls ----

int tazu_number_double(object *o, double *out) {
  double v;
  if (is_type(o, INTEGER)) {
    v = int_value(o);
  } else if (is_type(o, SYMBOL) && text_of(o) != nullptr) {
    decimal d;
    if (!parse_decimal(text_of(o), &d) || !decimal_value(text_of(o), d, &v)) return 0;
  } else {
    return 0;
  }
  if (out != nullptr) *out = v;
  return 1;
}

int tazu_number_int64(object *o, int64_t *out) {
  int64_t v;
  if (is_type(o, INTEGER)) {
    v = int_value(o);
  } else if (is_type(o, SYMBOL) && text_of(o) != nullptr) {
    const char *p = text_of(o);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!is_digit(*p)) return 0;
    // Accumulated as a negative number, whose range holds INT64_MIN.
    int64_t n = 0;
    for (; is_digit(*p); p++) {
      int digit = *p - '0';
      if (n < (INT64_MIN + digit) / 10) return 0;
      n = n * 10 - digit;
    }
    if (*p != '\0') return 0;
    if (!negative && n == INT64_MIN) return 0;
    v = negative ? n : -n;
  } else {
    return 0;
  }
  if (out != nullptr) *out = v;
  return 1;
}

object *tazu_make_int64(int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX) return make_integer(static_cast<int32_t>(v));
  char text[24];
  snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
  return make_symbol(text);
}

object *tazu_make_double(double v) {
  if (isnan(v)) return tazu_error(msg_make_double, "nan");
  if (isinf(v)) return tazu_error(msg_make_double, v > 0 ? "inf" : "-inf");
  if (v == 0.0) return signbit(v) ? make_symbol("-0.0") : make_integer(0);
  // An integral value in the 32-bit range has its decimal digits as its
  // shortest text: the reader makes an INTEGER of it.
  if (v >= INT32_MIN && v <= INT32_MAX && v == static_cast<double>(static_cast<int32_t>(v)))
    return make_integer(static_cast<int32_t>(v));
  char text[48];
  double_text(v, text);
  return make_symbol(text);
}
