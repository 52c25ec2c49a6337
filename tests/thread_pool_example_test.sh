#!/usr/bin/env bash
# tests/thread_pool_example_test.sh BUILD_DIR SOURCE_DIR - the thread-pool
# example: README shows examples/thread_pool.c as it is, and the program
# prints every connection's answer.
set -u
build=$1
source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tazu-thread-pool.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

# The README's C block that begins with the example's first line.
awk -v first="$(head -n 1 "$source/examples/thread_pool.c")" '
  /^```c$/ { grab = 0; started = 0; next }
  /^```$/ { if (grab) exit; next }
  !started && $0 == first { grab = 1; started = 1 }
  grab { print }' "$source/README.md" >"$work/readme.c"
if ! cmp -s "$work/readme.c" "$source/examples/thread_pool.c"; then
  echo "README's thread-pool example differs from examples/thread_pool.c:"
  diff "$work/readme.c" "$source/examples/thread_pool.c"
  failed=1
fi

${TAZU_EMULATOR:-} "$build/examples/thread_pool_example" >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 0 ] || { echo "exit status $status, expected 0"; failed=1; }
expected=""
for c in $(seq 0 11); do expected+="sensor $c: $((293 + c)) K"$'\n'; done
if ! printf '%s' "$expected" | cmp -s - "$work/out"; then
  echo "standard output differs:"; diff <(printf '%s' "$expected") "$work/out"; failed=1
fi
if [ -s "$work/err" ]; then echo "standard error:"; cat "$work/err"; failed=1; fi
exit $failed
