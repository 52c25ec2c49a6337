// tests/fault/printer_walks_fault_test.cc - the printer's walks when memory
// runs out on long, deep and circular structures: the output buffer, the
// level stacks, the path set and the pretty printer's list records each
// grow past their first size.  Each allocation a call makes is failed in
// turn: the call writes "out of memory" and nothing else, returns a null
// text, and the next call gives the full text.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>

#include "alloc.h"
#include "fault/fail_each.h"
#include "support/builders.h"
#include "support/capture.h"
#include "tazu.h"

namespace {

// Fails each allocation of print in turn: it must then give a null text,
// and the full text otherwise.
void survives(const char *what, const std::function<const char *()> &print) {
  std::string whole = text(print());
  ASSERT_NE(whole, "<null>") << what;
  fail_each_allocation<std::string>(
      what, [&] { return text(print()); }, "<null>",
      [&](const std::string &r) { return r == whole; });
}

// Long enough for the output buffer to move out of its local array, nested
// deeper than the walks' local stacks, with lists that break at width 20.
object *sample() {
  object *deep = cons(make_string("say \"hi\""), NIL);
  for (int i = 0; i < 100; i++) deep = cons(deep, cons(make_integer(i), NIL));
  object *l = cons(deep, NIL);
  for (int i = 0; i < 200; i++)
    l = cons(cons(make_symbol("element"), cons(make_integer(i), NIL)), l);
  return l;
}

object *circular() {
  object *l = sample();
  object *last = l;
  while (cdr(last) != NIL) last = cdr(last);
  setcdr(last, l);
  object *holder = cons(make_symbol("x"), cons(NIL, NIL));
  setcar(cdr(holder), holder);
  return cons(l, cons(holder, NIL));
}

}  // namespace

TEST(fault, printer_walks_fail_cleanly_and_recover) {
  object *acyclic = sample();
  object *cyclic = circular();
  object *one = make_integer(1);
  object *name = make_symbol("name");
  for (object *o : {acyclic, cyclic}) {
    const char *kind = o == acyclic ? "acyclic" : "circular";
    SCOPED_TRACE(kind);
    survives("stringobj", [&] { return stringobj(o); });
    survives("strobj", [&] { return strobj(o); });
    survives("tazu_write", [&] { return tazu_write(o); });
    survives("tazu_pretty", [&] { return tazu_pretty(o, 20); });
    survives("format", [&] { return format("~A ~S ~Y ~D", o, o, o, one); });
  }
  survives("tazu_write of a symbol", [&] { return tazu_write(name); });
}

TEST(fault, format_out_writes_nothing) {
  object *o = sample();
  int32_t r = 0;
  captured c = capture([&] {
    mem_fail_allocation(3);
    r = format_out("~A", o);
    mem_fail_allocation(0);
  });
  EXPECT_EQ(r, -1);
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.err, "out of memory\n");
}
