// host.cc - a C++ host of libtazu: the same C header, whose declarations
// are extern "C", and the C++ standard library on the host's side only.
#include <tazu.h>

#include <cstdio>
#include <string>

int main() {
  tazu_init();
  std::printf("library %s, header %s\n", tazu_version(), TAZU_VERSION);
  object *name = make_string("edge 1");
  object *config = cons(make_symbol("server"), cons(name, cons(make_integer(8080), NIL)));
  std::string plain = stringobj(config);  // a copy: fine to keep in std::string
  std::string quoted = strobj(config);
  std::printf("%s\n%s\n", plain.c_str(), quoted.c_str());
  object *port = car(cdr(cdr(config)));
  std::fputs(format("~A listens on ~D, ~D port~P~%", name, port, make_integer(2), make_integer(2)),
             stdout);
  int32_t n = integer(port);
  std::printf("%s holds %d\n", type_str(port), static_cast<int>(n));
  if (car(make_integer(5)) == NIL) std::printf("car of an integer gave NIL\n");
  return 0;
}
