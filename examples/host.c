/* examples/host.c - a small C host: starts the library, builds a few
 * objects, takes them apart and prints them in the plain and quoted forms. */
#include <stdio.h>

#include "tazu.h"

int main(void) {
  object *config, *name;

  tazu_init();

  /* (server "edge 1" 8080 (debug . off)) */
  config = cons(
      make_symbol("server"),
      cons(make_string("edge 1"),
           cons(make_integer(8080), cons(cons(make_symbol("debug"), make_symbol("off")), NIL))));

  printf("plain:  ");
  print_object(config);
  printf("\nquoted: ");
  printobj(config);
  printf("\n");

  name = car(cdr(config));
  printf("second element is a %s holding \"%s\"\n", type_str(name), cstring(name));
  printf("port is %d\n", (int)integer(car(cdr(cdr(config)))));

  /* A wrong call reports on stderr and returns NIL; the host goes on. */
  if (car(make_integer(5)) == NIL) printf("car of an integer gave NIL\n");
  return 0;
}
