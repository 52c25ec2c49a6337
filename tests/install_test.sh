#!/usr/bin/env bash
# install_test.sh BUILD_DIR SOURCE_DIR - installs the build into a temporary
# prefix and checks that copy as a host project meets it: the installed
# files and links, tazu.pc, the library's dynamic section and exported
# symbols, then hosts built and run against it: a C99 program through
# pkg-config and a C++ project through find_package(tazu), each with the
# shared library and (when built) the archive. Cross builds compile with
# the build's compilers and run the hosts under its emulator. Everything
# happens inside one temporary directory, removed at the end.
set -euo pipefail

build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tazu-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cache() {  # the value of a variable in the build's CMakeCache.txt
  sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}

expect_same() {  # what, expected text, actual text
  if [ "$2" != "$3" ]; then
    fail "$1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") || true
  fi
}

cc=$(cache CMAKE_C_COMPILER)
generator=$(cache CMAKE_GENERATOR)
libdir=$(cache CMAKE_INSTALL_LIBDIR)
config=$(cache CMAKE_BUILD_TYPE | tr '[:upper:]' '[:lower:]')
toolchain=$(cache CMAKE_TOOLCHAIN_FILE)
static=0
[ "$(cache TAZU_BUILD_STATIC)" = ON ] && static=1
# The build's sanitizer flags, a CMake list (empty without sanitizers).
san_flags=()
IFS=';' read -r -a san_flags <<<"$(cache TAZU_SANITIZER_FLAGS)"
sanitize=0
if [ ${#san_flags[@]} -gt 0 ]; then
  sanitize=1
  # As CTest sets it: the collector's blocks are never freed one by one.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_stack_use_after_return=0:detect_leaks=0}
fi

# A cross build: the toolchain file names the emulator and where pkg-config
# finds the target's .pc files.
emulator=()
cmake_cross=()
if [ -n "$toolchain" ]; then
  cat >"$tmp/toolchain.cmake" <<EOF
include("$toolchain")
file(WRITE "$tmp/emulator" "\${CMAKE_CROSSCOMPILING_EMULATOR}")
file(WRITE "$tmp/pkg_config_libdir" "\$ENV{PKG_CONFIG_LIBDIR}")
file(WRITE "$tmp/cc" "\${CMAKE_C_COMPILER}")
EOF
  cmake -P "$tmp/toolchain.cmake"
  cc=$(cat "$tmp/cc")
  IFS=';' read -r -a emulator <"$tmp/emulator" || true
  PKG_CONFIG_LIBDIR=$(cat "$tmp/pkg_config_libdir")
  export PKG_CONFIG_LIBDIR
  cmake_cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
fi

# ---- install and layout ----
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

expected_files=()
[ -e "$build/tools/tazu" ] && expected_files+=("bin/tazu" "share/man/man1/tazu.1")
expected_files+=(
  "include/tazu/tazu.h"
  "$libdir/cmake/tazu/tazuConfig.cmake"
  "$libdir/cmake/tazu/tazuConfigVersion.cmake"
  "$libdir/cmake/tazu/tazuTargets-$config.cmake"
  "$libdir/cmake/tazu/tazuTargets.cmake")
[ $static -eq 1 ] && expected_files+=("$libdir/libtazu.a")
expected_files+=(
  "$libdir/libtazu.so -> libtazu.so.1"
  "$libdir/libtazu.so.1 -> libtazu.so.1.2.0"
  "$libdir/libtazu.so.1.2.0"
  "$libdir/pkgconfig/tazu.pc")
expect_same "installed files" "$(printf '%s\n' "${expected_files[@]}" | LC_ALL=C sort)" \
  "$(cd "$prefix" && find . -type l -printf '%P -> %l\n' -o -type f -printf '%P\n' | LC_ALL=C sort)"
cmp -s "$src/include/tazu.h" "$prefix/include/tazu/tazu.h" || fail "installed tazu.h differs from include/tazu.h"

expect_same "tazu.pc" "prefix=$prefix
libdir=\${prefix}/$libdir
includedir=\${prefix}/include

Name: tazu
Description: Lisp-style data toolkit: tagged collected objects, reader, printer, lists, 32-bit arithmetic
Version: 1.2.0
Requires.private: bdw-gc
Libs: -L\${libdir} -ltazu
Cflags: -I\${includedir} -I\${includedir}/tazu" "$(cat "$prefix/$libdir/pkgconfig/tazu.pc")"

# The package version answers find_package(tazu <version>) as 1.2.0 with
# SameMajorVersion: any 1.x up to 1.2 is met, 1.3 and 2.0 are not.
for request in 1.0:TRUE 1.1:TRUE 1.2:TRUE 1.2.0:TRUE 1.3:FALSE 2.0:FALSE 0.9:FALSE; do
  want=${request#*:}
  version=${request%%:*}
  cat >"$tmp/version_check.cmake" <<EOF
set(PACKAGE_FIND_VERSION $version)
string(REPLACE "." ";" parts $version)
list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
include("$prefix/$libdir/cmake/tazu/tazuConfigVersion.cmake")
if(PACKAGE_VERSION_COMPATIBLE)
  message("\${PACKAGE_VERSION} TRUE")
else()
  message("\${PACKAGE_VERSION} FALSE")
endif()
EOF
  expect_same "package version against a request for $version" "1.2.0 $want" \
    "$(cmake -P "$tmp/version_check.cmake" 2>&1)"
done

# A staged install for a board's root file system keeps the final prefix.
DESTDIR=$tmp/stage cmake --install "$build" --prefix /usr >/dev/null
expect_same "staged tazu.pc prefix" "prefix=/usr" \
  "$(head -n 1 "$tmp/stage/usr/$libdir/pkgconfig/tazu.pc")"
[ -f "$tmp/stage/usr/$libdir/libtazu.so.1.2.0" ] || fail "staged library missing"

# ---- the installed library ----
lib=$prefix/$libdir/libtazu.so.1.2.0
if [ $sanitize -eq 0 ]; then
  cmake -DLIB="$lib" -DEXPECTED="$src/tests/exported_symbols.txt" \
        -P "$src/tests/check_symbols.cmake" || fail "installed library's dynamic section or symbols"
fi
expect_same "installed library RPATH/RUNPATH" "" "$(readelf -d "$lib" | grep -E 'R(UN)?PATH' || true)"
if [ -e "$prefix/bin/tazu" ]; then
  # The command finds the library of its own prefix. The loader lists what
  # it loads when LD_TRACE_LOADED_OBJECTS is set (qemu: -E sets it for the
  # emulated program only).
  trace=(env LD_TRACE_LOADED_OBJECTS=1)
  [ ${#emulator[@]} -gt 0 ] && trace=("${emulator[@]}" -E LD_TRACE_LOADED_OBJECTS=1)
  found=$("${trace[@]}" "$prefix/bin/tazu" </dev/null |
          sed -n 's/^[[:space:]]*libtazu\.so\.1 => \([^ ]*\).*/\1/p')
  expect_same "tazu command finds its library" "$prefix/$libdir/libtazu.so.1" \
    "$([ -n "$found" ] && realpath -m -s "$found")"
fi

# ---- hosts ----
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig

# The hosts print the version of the header they were built with and of
# the library they loaded: both must be the package's.
version=$(pkg-config --modversion tazu)
c_out="library $version, header $version"'
(server edge 1 8080)
(server "edge 1" 8080)
port 8080 of "edge 1"
200000 cells, sum 19999900000
opaque pointer kept: yes
car of an integer gave NIL'
cxx_out="library $version, header $version"'
(server edge 1 8080)
(server "edge 1" 8080)
edge 1 listens on 8080, 2 ports
INTEGER holds 8080
car of an integer gave NIL'
err_out='cannot take CAR of INTEGER 5'

run_host() {  # what, expected stdout, program; also checks stderr
  local out err rc=0
  out=$("${emulator[@]}" "$3" 2>"$tmp/stderr") || rc=$?
  err=$(cat "$tmp/stderr")
  [ $rc -eq 0 ] || fail "$1 exited with $rc"
  expect_same "$1 stdout" "$2" "$out"
  expect_same "$1 stderr" "$err_out" "$err"
}

needed() {  # the NEEDED entries of an ELF file, one a line
  readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
}

# C99 through pkg-config, with the shared library.
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror "${san_flags[@]}" \
  "$src/tests/consumers/pkgconfig/host.c" -o "$tmp/host_c" \
  $(pkg-config --cflags --libs tazu) -Wl,-rpath,"$(pkg-config --variable=libdir tazu)"
run_host "C host (pkg-config)" "$c_out" "$tmp/host_c"
needed "$tmp/host_c" | grep -qx 'libtazu.so.1' || fail "C host does not need libtazu.so.1"

# Fully static through pkg-config --static (not possible with ASan).
if [ $static -eq 1 ] && [ $sanitize -eq 0 ]; then
  "$cc" -static -std=c99 -pedantic -Wall -Wextra -Werror \
    "$src/tests/consumers/pkgconfig/host.c" -o "$tmp/host_c_static" \
    $(pkg-config --static --cflags --libs tazu)
  run_host "static C host (pkg-config --static)" "$c_out" "$tmp/host_c_static"
  expect_same "static C host NEEDED" "" "$(needed "$tmp/host_c_static")"
fi

# C++ through find_package(tazu): installed shared, installed archive, and
# the build tree's own package.
cmake_host() {  # name, then configure arguments
  local name=$1
  shift
  cmake -S "$src/tests/consumers/cmake" -B "$tmp/$name" -G "$generator" \
        "${cmake_cross[@]}" -DCMAKE_CXX_FLAGS="${san_flags[*]}" "$@" >"$tmp/$name.log" 2>&1 &&
    cmake --build "$tmp/$name" >>"$tmp/$name.log" 2>&1 || {
    fail "C++ host $name does not build"
    cat "$tmp/$name.log"
    return 1
  }
}
if cmake_host cmake_shared -DCMAKE_PREFIX_PATH="$prefix"; then
  run_host "C++ host (tazu::tazu)" "$cxx_out" "$tmp/cmake_shared/host"
  needed "$tmp/cmake_shared/host" | grep -qx 'libtazu.so.1' ||
    fail "C++ host does not need libtazu.so.1"
fi
if [ $static -eq 1 ] &&
   cmake_host cmake_static -DCMAKE_PREFIX_PATH="$prefix" -DCONSUMER_STATIC=ON; then
  run_host "C++ host (tazu::tazu_static)" "$cxx_out" "$tmp/cmake_static/host"
  needed "$tmp/cmake_static/host" | grep -q 'libtazu' &&
    fail "C++ host linked with the archive needs the shared library"
fi
if cmake_host cmake_build_tree -Dtazu_DIR="$build"; then
  run_host "C++ host (build tree package)" "$cxx_out" "$tmp/cmake_build_tree/host"
fi

[ $static -eq 1 ] || echo "note: built without TAZU_BUILD_STATIC, the archive's hosts were skipped"
[ $static -eq 1 ] && [ $sanitize -eq 1 ] && echo "note: sanitizer build, no fully static host"

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "install test passed"
