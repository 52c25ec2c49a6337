// reader/token_text.cc - the texts of tokens and the decision between an
// INTEGER and a SYMBOL for a Number token.
// Memory: a token's text is a fresh pointer-free block; a long resolved
// number is checked in scratch memory, released before returning.
#include "token_text.h"

#include <string.h>

#include "alloc.h"

size_t token_text_length(const char *t, size_t n, escapes e) {
  if (e == escapes::none) return n;
  size_t len = 0;
  bool flag = false;
  for (size_t i = 0; i < n; i++) {
    if (t[i] == '\\' && !flag) {
      flag = true;
    } else {
      len++;
      flag = false;
    }
  }
  return len;
}

void put_token_text(char *out, const char *t, size_t n, escapes e) {
  if (e == escapes::none) {
    memcpy(out, t, n);
    out[n] = '\0';
    return;
  }
  bool flag = false;
  for (size_t i = 0; i < n; i++) {
    char c = t[i];
    if (c == '\\' && !flag) {
      flag = true;
      continue;
    }
    if (flag && e == escapes::string) {
      if (c == 'n')
        c = '\n';
      else if (c == 'r')
        c = '\r';
      else if (c == 't')
        c = '\t';
    }
    *out++ = c;
    flag = false;
  }
  *out = '\0';
}

char *copy_token_text(const char *t, size_t n, escapes e) {
  if (n == 0) return nullptr;
  char *copy = mem_alloc_text(token_text_length(t, n, e) + 1);
  if (copy != nullptr) put_token_text(copy, t, n, e);
  return copy;
}

bool number_token_integer(const char *t, size_t n, bool resolve, int32_t *value) {
  if (!resolve) return raw_integer(t, n, value);
  char local[64];
  size_t len = token_text_length(t, n, escapes::word);
  if (len >= sizeof local) {
    // Past 64 bytes only leading zeros could keep it in range.
    char *whole = mem_scratch_realloc(nullptr, len + 1);
    if (whole == nullptr) return false;
    put_token_text(whole, t, n, escapes::word);
    bool ok = raw_integer(whole, len, value);
    mem_scratch_free(whole);
    return ok;
  }
  put_token_text(local, t, n, escapes::word);
  return raw_integer(local, len, value);
}
