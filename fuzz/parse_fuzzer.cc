// fuzz/parse_fuzzer.cc - the parser on token arrays a host builds: any type
// code (Dot, None and codes out of range included), with or without a
// text, through add_token and construct_sexp, and the result printed.
// Input: per token one byte for the type, then for a token with a text one
// byte for its length (255: a null text) and the text's bytes.
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

int32_t token_type_of(uint8_t b) {
  switch (b % 16) {
    case 8: return -1;
    case 9: return 8;
    case 10: return 100;
    case 11: return INT32_MIN;
    case 12: return TOKEN_OPEN;
    case 13: return TOKEN_CLOSE;
    case 14: return TOKEN_SYMBOL;
    case 15: return TOKEN_DOT;
    default: return b % 16;  // 0 to 7
  }
}

void print_all_forms(object *o) {
  const char *plain = stringobj(o);
  const char *quoted = strobj(o);
  const char *flat = format("~Y", o);
  FUZZ_CHECK(flat != nullptr);
  std::string all = format("~A ~S ~Y ~D ~P", o, o, o, o, o);
  std::string expected =
      std::string(plain ? plain : "") + " " + (quoted ? quoted : "") + " " + flat;
  FUZZ_CHECK(all.compare(0, expected.size(), expected) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_start();
  input_bytes in{data, size};
  token *array = nullptr;
  int32_t count = 0, capacity = 0;
  std::vector<char *> texts;  // malloc texts, freed at the end
  while (!in.empty()) {
    uint8_t b = in.byte();
    int32_t type = token_type_of(b);
    const char *text = nullptr;
    // Words carry a text; other types only when the high bit asks for one.
    bool with_text =
        type == TOKEN_SYMBOL || type == TOKEN_STRING || type == TOKEN_NUMBER || (b & 0x80);
    if (with_text) {
      uint8_t len = in.byte();
      if (len != 255) {
        char *t = in.text(len % 24);
        texts.push_back(t);
        text = t;
      }
    }
    int32_t before = count;
    add_token(&array, &count, &capacity, type, text);
    FUZZ_CHECK(count == before + 1 && capacity % 10 == 0 && capacity >= count);
    FUZZ_CHECK(array[before].type == type && array[before].text == text);
  }

  object *all = construct_sexp(array, count);
  FUZZ_CHECK(count == 0 ? all == NIL : consp(all) == T);
  print_all_forms(all);
  for (object *c = all; consp(c) == T; c = cdr(c)) print_all_forms(car(c));

  // A prefix of the array, and a negative count, which reads nothing.
  print_all_forms(construct_sexp(array, count / 2));
  object *none = construct_sexp(array, -1 - count);
  FUZZ_CHECK(consp(none) == T && nullp(none) == T);

  for (char *t : texts) free(t);
  return 0;
}
