// tests/numbers_test.cc - numbers read out of INTEGERs and decimal SYMBOLs
// (tazu_number_double, tazu_number_int64) against strtod and strtoll in the
// C locale, the objects and texts tazu_make_double and tazu_make_int64 make,
// their round trips on random doubles and on every number of the KiCad
// sets, and independence from a locale whose decimal point is a comma.
#include <errno.h>
#include <float.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <unordered_set>

#include "support/builders.h"
#include "support/capture.h"
#include "support/real_files.h"
#include "tazu.h"

namespace {

std::string bits_of(double v) {
  char b[64];
  snprintf(b, sizeof b, "%a", v);
  return b;
}

bool same_bits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

// What tazu_number_double must answer for a name, found independently: the
// whole name consumed by strtod in the C locale, none of the forms strtod
// takes that are not decimals (blanks, hex, inf, nan), and a result neither
// infinite nor a nonzero decimal rounded to zero.
bool strtod_says(const char *name, double *out) {
  if (name[0] == '\0' || strpbrk(name, " \t\n\r\v\fxXiInNpP") != nullptr) return false;
  errno = 0;
  char *end;
  double v = strtod(name, &end);
  if (*end != '\0' || isinf(v)) return false;
  if (v == 0 && strpbrk(name, "123456789") != nullptr) {
    // A nonzero decimal that rounded to zero: its digits before any exponent.
    const char *e = strpbrk(name, "eE");
    if (strcspn(name, "123456789") < static_cast<size_t>(e ? e - name : strlen(name))) return false;
  }
  *out = v;
  return true;
}

bool strtoll_says(const char *name, int64_t *out) {
  if (name[0] == '\0' || strpbrk(name, " \t\n\r\v\f") != nullptr) return false;
  errno = 0;
  char *end;
  long long v = strtoll(name, &end, 10);
  if (*end != '\0' || end == name || errno == ERANGE) return false;
  *out = v;
  return true;
}

// The text of a SYMBOL or INTEGER as a test compares it.
std::string shown(object *o) {
  if (objtype(o) == INTEGER) return "INTEGER " + std::to_string(integer(o));
  if (objtype(o) == SYMBOL) return "SYMBOL " + text(symbol_string(o));
  return type_str(o);
}

// One SYMBOL whose name word is pointed at each text in turn, as a host may
// store a text into word 0, so that a sweep makes no object per number.
struct reusable_symbol {
  object *o = make_symbol("");
  void name(const char *t) { reinterpret_cast<const char **>(o->value)[0] = t; }
};

}  // namespace

TEST(numbers, decimal_names_read_as_strtod_reads_them) {
  const char *names[] = {
      "1.27", "-2.54", "+3", ".5", "5.", "1e-3", "-0.0", "-0", "0", "2147483648", "-2147483649",
      "1E5", "1e+5", "00012.5000", "-.5e-3", "0.1", "0.3", "123456789",
      "9007199254740993",  // 2^53 + 1: ties to even
      "9007199254740992.5", "1e22", "1e23", "4.35e-3", "1.7976931348623157e308",
      "2.2250738585072014e-308", "2.2250738585072011e-308",  // a subnormal near DBL_MIN
      "4.9406564584124654e-324", "5e-324", "3e-324",         // the smallest subnormal
      "123456789012345678901234567890", "0.1000000000000000055511151231257827021181583404541015625",
      "1."
      "00000000000000000000000000000000000000000000000000000000000000000000000000001",
      "0e999999999999999999", "-0e-5", "000000000000000000000000000000001",
      "1e0000000000000000000000000000002", "12345678901234567890e-20",
      // Not decimals, or beyond the range of doubles.
      "", "1e", "1e+", "e5", ".", "+", "-", "+-1", "--1", "1e5.5", "1.2.3", "0x1F", "0X1f", "inf",
      "-inf", "Infinity", "nan", "NaN", "1,5", " 1", "1 ", "1\t", "1a", "1_000", "1e309", "-1e309",
      "1.7976931348623159e308", "1e-400", "-2e-324", "1e-99999999999999999999",
      "1e99999999999999999999", "0x1p3", "1d5", "٣"};
  for (const char *name : names) {
    SCOPED_TRACE(std::string("\"") + name + "\"");
    object *o = sym(name);
    double want = 0, got = 42;
    bool ok = strtod_says(name, &want);
    EXPECT_EQ(tazu_number_double(o, &got), ok ? 1 : 0);
    if (ok)
      EXPECT_TRUE(same_bits(got, want)) << bits_of(got) << " for " << bits_of(want);
    else
      EXPECT_EQ(got, 42);  // nothing stored
    EXPECT_EQ(tazu_number_double(o, nullptr), ok ? 1 : 0);
    int64_t want64 = 0, got64 = 42;
    bool ok64 = strtoll_says(name, &want64);
    EXPECT_EQ(tazu_number_int64(o, &got64), ok64 ? 1 : 0);
    EXPECT_EQ(got64, ok64 ? want64 : 42);
  }
}

TEST(numbers, what_the_readers_of_numbers_take) {
  double d = 42;
  int64_t i = 42;
  // INTEGERs: their values.
  EXPECT_EQ(tazu_number_double(num(-7), &d), 1);
  EXPECT_EQ(d, -7.0);
  EXPECT_EQ(tazu_number_double(num(INT32_MIN), &d), 1);
  EXPECT_EQ(d, -2147483648.0);
  EXPECT_EQ(tazu_number_int64(num(INT32_MAX), &i), 1);
  EXPECT_EQ(i, INT32_MAX);
  // The int64 range, whole.
  EXPECT_EQ(tazu_number_int64(sym("9223372036854775807"), &i), 1);
  EXPECT_EQ(i, INT64_MAX);
  EXPECT_EQ(tazu_number_int64(sym("-9223372036854775808"), &i), 1);
  EXPECT_EQ(i, INT64_MIN);
  EXPECT_EQ(tazu_number_int64(sym("+0009"), &i), 1);
  EXPECT_EQ(i, 9);
  i = 42;
  for (const char *name : {"9223372036854775808", "-9223372036854775809", "1.0", "1e3",
                           "99999999999999999999999", "-", "+", "", "12a"})
    EXPECT_EQ(tazu_number_int64(sym(name), &i), 0) << name;
  EXPECT_EQ(i, 42);
  // Nothing but INTEGERs and SYMBOLs, and never a message.
  d = 42;
  object *others[] = {NIL,          str("1.5"),           str("7"),        L(num(1)), sym(nullptr),
                      empty_cons(), make_opaque(nullptr), make_array(1, 2)};
  std::string err = errors_of([&] {
    for (object *o : others) {
      EXPECT_EQ(tazu_number_double(o, &d), 0) << shown(o);
      EXPECT_EQ(tazu_number_int64(o, &i), 0) << shown(o);
    }
  });
  EXPECT_EQ(err, "");
  EXPECT_EQ(d, 42);
  EXPECT_EQ(i, 42);
  // What the reader makes of the numbers of a text.
  object *read = read_from_string("(1.27 -2.54 12 2147483648 1e-3 0x1F)");
  const double want[] = {1.27, -2.54, 12, 2147483648.0, 1e-3};
  for (double w : want) {
    EXPECT_EQ(tazu_number_double(car(read), &d), 1);
    EXPECT_EQ(d, w);
    read = cdr(read);
  }
  EXPECT_EQ(tazu_number_double(car(read), &d), 0);
}

TEST(numbers, made_from_doubles_in_the_shortest_text) {
  struct row {
    double v;
    const char *want;  // "INTEGER n" or "SYMBOL text"
  };
  const row rows[] = {
      {0.0001, "SYMBOL 0.0001"},
      {1.27, "SYMBOL 1.27"},
      {-2.54, "SYMBOL -2.54"},
      {100000, "INTEGER 100000"},
      {5.0, "INTEGER 5"},
      {0.0, "INTEGER 0"},
      {-0.0, "SYMBOL -0.0"},
      {-2147483648.0, "INTEGER -2147483648"},
      {2147483647.0, "INTEGER 2147483647"},
      {2147483648.0, "SYMBOL 2147483648"},
      {-2147483649.0, "SYMBOL -2147483649"},
      {2147483647.5, "SYMBOL 2147483647.5"},
      {0.1, "SYMBOL 0.1"},
      {0.1 + 0.2, "SYMBOL 0.30000000000000004"},
      {1.0 / 3, "SYMBOL 0.3333333333333333"},
      {-0.9125, "SYMBOL -0.9125"},
      {1e-7, "SYMBOL 0.0000001"},
      {-1.5e-7, "SYMBOL -0.00000015"},
      {nextafter(1e-7, 0), "SYMBOL 9.999999999999998e-8"},
      {1.5e-8, "SYMBOL 1.5e-8"},
      {1e20, "SYMBOL 100000000000000000000"},
      {123456789012345680000.0, "SYMBOL 123456789012345680000"},
      {1e21, "SYMBOL 1e21"},
      {1.5e21, "SYMBOL 1.5e21"},
      {-2.5e300, "SYMBOL -2.5e300"},
      {1e100, "SYMBOL 1e100"},
      {DBL_MAX, "SYMBOL 1.7976931348623157e308"},
      {DBL_MIN, "SYMBOL 2.2250738585072014e-308"},
      {5e-324, "SYMBOL 5e-324"},
      {-1e-323, "SYMBOL -1e-323"},
      {2.225073858507201e-308, "SYMBOL 2.225073858507201e-308"},  // the largest subnormal
      {9007199254740992.0, "SYMBOL 9007199254740992"},
      {4503599627370495.5, "SYMBOL 4503599627370495.5"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(bits_of(r.v));
    object *o = NIL;
    EXPECT_EQ(errors_of([&] { o = tazu_make_double(r.v); }), "");
    EXPECT_EQ(shown(o), r.want);
    double back = 42;
    EXPECT_EQ(tazu_number_double(o, &back), 1);
    EXPECT_TRUE(same_bits(back, r.v)) << bits_of(back);
  }
  struct bad {
    double v;
    const char *line;
  };
  const bad bads[] = {
      {NAN, "cannot make a number of nan -- TAZU_MAKE_DOUBLE\n"},
      {-NAN, "cannot make a number of nan -- TAZU_MAKE_DOUBLE\n"},
      {INFINITY, "cannot make a number of inf -- TAZU_MAKE_DOUBLE\n"},
      {-INFINITY, "cannot make a number of -inf -- TAZU_MAKE_DOUBLE\n"},
  };
  for (const bad &b : bads) {
    object *o = T;
    EXPECT_EQ(errors_of([&] { o = tazu_make_double(b.v); }), b.line);
    EXPECT_EQ(o, NIL);
  }
}

TEST(numbers, made_from_int64s) {
  struct row {
    int64_t v;
    const char *want;
  };
  const row rows[] = {
      {0, "INTEGER 0"},
      {-1, "INTEGER -1"},
      {INT32_MAX, "INTEGER 2147483647"},
      {INT32_MIN, "INTEGER -2147483648"},
      {int64_t{INT32_MAX} + 1, "SYMBOL 2147483648"},
      {int64_t{INT32_MIN} - 1, "SYMBOL -2147483649"},
      {INT64_MAX, "SYMBOL 9223372036854775807"},
      {INT64_MIN, "SYMBOL -9223372036854775808"},
  };
  for (const row &r : rows) {
    object *o = tazu_make_int64(r.v);
    EXPECT_EQ(shown(o), r.want);
    int64_t back = 42;
    EXPECT_EQ(tazu_number_int64(o, &back), 1);
    EXPECT_EQ(back, r.v);
  }
}

namespace {

// The significant digits of a text made by tazu_make_double, checked
// against the layout rules: without an exponent exactly for
// 1e-7 <= |v| < 1e21, no trailing zero after a point and no trailing
// point, no "+" and no leading zero in an exponent.
int checked_digits(const std::string &t, double v, std::string *why) {
  std::string s = t[0] == '-' ? t.substr(1) : t;
  size_t e = s.find('e');
  std::string mantissa = s.substr(0, e);
  bool fixed = fabs(v) >= 1e-7 && fabs(v) < 1e21;
  if (fixed != (e == std::string::npos)) *why = "exponent where it should not be, or none";
  if (e != std::string::npos) {
    std::string x = s.substr(e + 1);
    if (x.empty() || x[0] == '+' || (x[0] == '0') || (x[0] == '-' && (x.size() < 2 || x[1] == '0')))
      *why = "bad exponent";
  }
  size_t point = mantissa.find('.');
  if (point != std::string::npos && (mantissa.back() == '0' || mantissa.back() == '.'))
    *why = "trailing zero or point";
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  size_t first = digits.find_first_not_of('0');
  size_t last = digits.find_last_not_of('0');
  if (first == std::string::npos) return 1;
  // Trailing zeros of an integer part without a point are not significant.
  return static_cast<int>(last - first + 1);
}

// True when some text of n significant digits reads back as v: the nearest
// one, or one unit either side of it.
bool shorter_exists(double v, int n) {
  if (n < 1) return false;
  char buf[64];
  snprintf(buf, sizeof buf, "%.*e", n - 1, v);
  if (same_bits(strtod(buf, nullptr), v)) return true;
  double step = pow(10, floor(log10(fabs(v))) - (n - 1));
  for (double candidate : {strtod(buf, nullptr) + step, strtod(buf, nullptr) - step}) {
    snprintf(buf, sizeof buf, "%.*e", n - 1, candidate);
    if (same_bits(strtod(buf, nullptr), v)) return true;
  }
  return false;
}

// Random doubles of every exponent, from random bits.
void round_trip_random(size_t count, bool check_shortest) {
  std::mt19937_64 rng(20240519);
  size_t faults = 0;
  for (size_t i = 0; i < count && faults < 10; i++) {
    uint64_t bits = rng();
    double v;
    memcpy(&v, &bits, sizeof v);
    if (!isfinite(v)) continue;
    object *o = tazu_make_double(v);
    double back;
    if (tazu_number_double(o, &back) != 1 || !same_bits(back, v)) {
      ADD_FAILURE() << bits_of(v) << " made " << shown(o);
      faults++;
      continue;
    }
    if (!check_shortest || objtype(o) != SYMBOL) continue;
    std::string t = symbol_string(o);
    std::string why;
    int n = checked_digits(t, v, &why);
    if (why.empty() && v != 0 && shorter_exists(v, n - 1)) why = "not the shortest";
    if (!why.empty()) {
      ADD_FAILURE() << bits_of(v) << " made " << t << ": " << why;
      faults++;
    }
  }
}

}  // namespace

TEST(numbers, random_doubles_round_trip_in_their_shortest_text) { round_trip_random(20000, true); }

TEST(numbers, size_a_million_random_doubles_round_trip) { round_trip_random(1000000, false); }

TEST(numbers, powers_of_two_take_their_shortest_text) {
  size_t faults = 0;
  for (int k = -1074; k <= 1023 && faults < 10; k++) {
    double v = ldexp(1.0, k);
    object *o = tazu_make_double(v);
    double back;
    ASSERT_EQ(tazu_number_double(o, &back), 1);
    if (!same_bits(back, v)) {
      ADD_FAILURE() << "2^" << k << " made " << shown(o);
      faults++;
      continue;
    }
    if (objtype(o) != SYMBOL) continue;
    std::string why;
    int n = checked_digits(symbol_string(o), v, &why);
    if (why.empty() && shorter_exists(v, n - 1)) why = "not the shortest";
    if (!why.empty()) {
      ADD_FAILURE() << "2^" << k << " made " << symbol_string(o) << ": " << why;
      faults++;
    }
  }
}

// Every Number token of the KiCad sets: the double strtod gives and the int64
// strtoll gives; tazu_make_double of the value reads back bit for bit, and
// gives the file's own text when that text is already the shortest one in
// the layout (at most 15 significant digits, no exponent, no leading zero
// but one before the point, no trailing zero after it).
TEST(numbers, size_every_kicad_number_reads_as_strtod_and_round_trips) {
  size_t files = 0, numbers = 0, decimals = 0, same_text = 0, faults = 0;
  reusable_symbol probe;
  std::unordered_set<std::string> seen;
  for (real_set set : {real_set::kicad_sym, real_set::kicad_mod}) {
    for (const std::string &path : real_files(set)) {
      std::string bytes;
      if (!load_real_file(path, bytes)) continue;
      files++;
      token *tokens = nullptr;
      int32_t count = 0, capacity = 0, state = idle;
      tokenise(&tokens, &count, &capacity, bytes.c_str(), static_cast<int32_t>(bytes.size()),
               &state);
      for (int32_t i = 0; i < count && faults < 10; i++) {
        if (tokens[i].type != TOKEN_NUMBER || tokens[i].text == nullptr) continue;
        const char *t = tokens[i].text;
        numbers++;
        if (!seen.insert(t).second) continue;  // the same text again
        probe.name(t);
        double want, got;
        bool ok = strtod_says(t, &want);
        int answer = tazu_number_double(probe.o, &got);
        if (answer != (ok ? 1 : 0) || (ok && !same_bits(got, want))) {
          ADD_FAILURE() << path << ": " << t << " answered " << answer << " " << bits_of(got);
          faults++;
          continue;
        }
        int64_t want64, got64;
        bool ok64 = strtoll_says(t, &want64);
        if (tazu_number_int64(probe.o, &got64) != (ok64 ? 1 : 0) || (ok64 && got64 != want64)) {
          ADD_FAILURE() << path << ": " << t << " as int64";
          faults++;
        }
        if (!ok) continue;
        decimals++;
        object *made = tazu_make_double(got);
        double back;
        if (tazu_number_double(made, &back) != 1 || !same_bits(back, got)) {
          ADD_FAILURE() << path << ": " << t << " made " << shown(made);
          faults++;
          continue;
        }
        std::string s = t;
        std::string body = s[0] == '-' ? s.substr(1) : s;
        size_t point = body.find('.');
        size_t significant = 0;
        size_t first = body.find_first_not_of("0.");
        if (first != std::string::npos)
          for (char c : body.substr(first))
            if (c != '.') significant++;
        bool shortest_form = point != std::string::npos &&
                             body.find_first_not_of("0123456789.") == std::string::npos &&
                             body.back() != '0' && body.back() != '.' && point > 0 &&
                             (body[0] != '0' || point == 1) && significant <= 15 &&
                             fabs(got) >= 1e-7 && s != "-0.0";
        if (!shortest_form) continue;
        same_text++;
        if (objtype(made) != SYMBOL || s != symbol_string(made)) {
          ADD_FAILURE() << path << ": " << t << " made " << shown(made);
          faults++;
        }
      }
    }
  }
  if (files == 0)
    GTEST_SKIP() << "the KiCad sets are not installed (kicad-symbols, kicad-footprints)";
  EXPECT_GT(numbers, 1000000u);
  EXPECT_GT(same_text, decimals / 2);
  printf("%zu files, %zu number tokens, %zu distinct, %zu decimals, %zu in shortest form\n", files,
         numbers, seen.size(), decimals, same_text);
}

// A host that sets a locale whose decimal point is a comma changes nothing:
// the locale is made here with localedef, so the test needs no installed
// locale; it skips when localedef cannot make one.
TEST(numbers, a_comma_locale_changes_nothing) {
  char dir[] = "/tmp/tazu-locale.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string make =
      std::string("localedef -i de_DE -f UTF-8 ") + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
  int rc = system(make.c_str());
  std::string old_path = getenv("LOCPATH") ? getenv("LOCPATH") : "";
  bool had_path = getenv("LOCPATH") != nullptr;
  setenv("LOCPATH", dir, 1);
  std::string before = setlocale(LC_NUMERIC, nullptr);
  bool set = rc == 0 && setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  if (set) {
    char check[16];
    snprintf(check, sizeof check, "%.1f", 1.5);
    EXPECT_STREQ(check, "1,5");  // the locale is in force
    double d = 0;
    EXPECT_EQ(tazu_number_double(sym("1.5"), &d), 1);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(tazu_number_double(sym("1,5"), &d), 0);
    EXPECT_EQ(tazu_number_double(sym("123456789012345678901234.5"), &d), 1);  // strtod_l's path
    EXPECT_EQ(d, 123456789012345678901234.5);
    EXPECT_EQ(shown(tazu_make_double(-2.54)), "SYMBOL -2.54");
    EXPECT_EQ(shown(tazu_make_double(1.5e-8)), "SYMBOL 1.5e-8");
    object *o = tazu_make_double(0.1 + 0.2);
    EXPECT_EQ(shown(o), "SYMBOL 0.30000000000000004");
    EXPECT_EQ(tazu_number_double(o, &d), 1);
    EXPECT_EQ(d, 0.1 + 0.2);
  }
  setlocale(LC_NUMERIC, before.c_str());
  if (had_path)
    setenv("LOCPATH", old_path.c_str(), 1);
  else
    unsetenv("LOCPATH");
  system((std::string("rm -rf ") + dir).c_str());
  if (!set) GTEST_SKIP() << "localedef could not make a de_DE.UTF-8 locale";
}
