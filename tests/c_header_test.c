/* tests/c_header_test.c - a C99 host: the header compiles as C under
 * -pedantic, and the basics work when called from C. */
#include <stdio.h>
#include <string.h>

#include "tazu.h"

static int failures = 0;

/* A failed check is counted and the run goes on, so one run shows each failure. The do-while makes
   the macro a single statement that takes its own semicolon. */
#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      failures++;                                                        \
    }                                                                    \
  } while (0)

int main(void) {
  object *env = tazu_init();
  object *l;
  namespace *ns;
  CHECK(env == default_environment);
  CHECK(objtype(env) == ENVIRONMENT);
  CHECK(symbolp(T) == T);
  CHECK(NIL == (object *)0);

  /* The first slot of the environment's value holds a namespace, which has to be looked at while
     nothing has been bound in it. */
  ns = (namespace *)((void **)env->value)[0];
  CHECK(ns->kind == 0 && ns->capacity == 0 && ns->count == 0);

  l = cons(make_symbol("a"), cons(make_string("b c"), cons(make_integer(12), NIL)));
  /* stringobj writes a STRING bare, while strobj puts it in quotes. */
  CHECK(strcmp(stringobj(l), "(a b c 12)") == 0);
  CHECK(strcmp(strobj(l), "(a \"b c\" 12)") == 0);
  CHECK(integer(car(cdr(cdr(l)))) == 12);
  CHECK(nullp(cons(NIL, NIL)) == T);
  CHECK(strcmp(type_str(make_opaque(NULL)), "OPAQUE") == 0);
  CHECK(strcmp(stringobj(make_array(1, 2)), "#<ERROR>") == 0);

  if (failures == 0) printf("c_header_test: all checks passed\n");
  /* Comparing with 0 keeps the exit status at 0 or 1, whatever the count. */
  return failures != 0;
}
