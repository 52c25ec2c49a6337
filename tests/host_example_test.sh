#!/usr/bin/env bash
# tests/host_example_test.sh BUILD_DIR SOURCE_DIR - the example C host in
# examples/host.c: the bytes it prints, its one message and its status.
set -u
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/tazu-host-example.XXXXXX")
trap 'rm -rf "$work"' EXIT

${TAZU_EMULATOR:-} "$build/examples/host_example" >"$work/out" 2>"$work/err"
status=$?
failed=0
[ $status -eq 0 ] || { echo "exit status $status, expected 0"; failed=1; }
expect() {  # stream, file, expected bytes
  if ! printf '%s' "$3" | cmp -s - "$2"; then
    echo "$1 differs:"
    diff <(printf '%s' "$3") "$2"
    failed=1
  fi
}
expect "standard output" "$work/out" 'plain:  (server edge 1 8080 (debug . off))
quoted: (server "edge 1" 8080 (debug . off))
second element is a STRING holding "edge 1"
port is 8080
car of an integer gave NIL
'
expect "standard error" "$work/err" 'cannot take CAR of INTEGER 5
'
exit $failed
