/* host.c - a C99 host built against an installed libtazu with pkg-config:
 * cc host.c $(pkg-config --cflags --libs tazu).  It starts the library,
 * tells the versions of the library and of the header, builds and prints a
 * list, fills the heap past a few collections while holding a long list,
 * and makes one wrong call. */
#include <stdio.h>

#include <tazu/tazu.h>

int main(void) {
  object *config, *kept = NIL, *cell;
  long long sum = 0;
  int32_t i, cells = 0;
  int marker = 0;

  tazu_init();
  if (T == NIL || default_environment == NIL) return 1;
  printf("library %s, header %s\n", tazu_version(), TAZU_VERSION);

  config = cons(make_symbol("server"), cons(make_string("edge 1"), cons(make_integer(8080), NIL)));
  print_object(config);
  printf("\n");
  printobj(config);
  printf("\n");
  fputs(format("port ~D of ~S~%", car(cdr(cdr(config))), car(cdr(config))), stdout);

  /* Only the stack holds kept: every other string made here is garbage. */
  for (i = 0; i < 200000; i++) {
    kept = cons(make_integer(i), kept);
    make_string("garbage that the collector takes back");
  }
  for (cell = kept; cell != NIL; cell = cdr(cell)) {
    sum += integer(car(cell));
    cells++;
  }
  printf("%d cells, sum %lld\n", (int)cells, sum);
  printf("opaque pointer kept: %s\n", opaque(make_opaque(&marker)) == &marker ? "yes" : "no");

  if (car(make_integer(5)) == NIL) printf("car of an integer gave NIL\n");
  return 0;
}
