#!/usr/bin/env bash
# tests/tazu_memory_test.sh BUILD_DIR SOURCE_DIR - tazu read of 200 MB of
# small objects on standard input stays under 64 MB resident: it prints
# each object once it is complete and keeps nothing of it.
#
# The input comes through a named pipe that stays open after the data, so
# the command is still alive, waiting for more, when its peak resident set
# (VmHWM) is read; a stray ")" at the end marks the moment every object
# before it has been read (its message appears on stderr).
set -u
build=$1
tazu=$build/tools/tazu
limit_kb=$((64 * 1024))
lines=6250000  # 32 bytes each: 200 MB

cache() {  # the value of a variable in the build's CMakeCache.txt
  sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}
if [ -n "${TAZU_EMULATOR:-}" ] || [ -n "$(cache TAZU_SANITIZER_FLAGS)" ] ||
   [ "$(cache TAZU_SYSTEM_ALLOC)" = ON ] || [ "$(cache TAZU_GC_STRESS)" = ON ]; then
  # An emulator's or a sanitizer's own memory would be counted, the system
  # allocator never collects, and a collection every 256 allocations would
  # take minutes.
  echo "skipped: resident memory is measured only in a normal native build"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tazu-memory.XXXXXX")
pid=
cleanup() {
  exec 3>&- 2>/dev/null
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/in"
# Each distinct line printed, with its count.
"$tazu" read <"$work/in" 2>"$work/err" > >(uniq -c >"$work/counts") &
pid=$!
exec 3>"$work/in"
# The child opens the pipe before it runs the command: wait for the exec.
tries=0
until [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = tazu ] || [ $tries -gt 100 ]; do
  tries=$((tries + 1))
  sleep 0.05
done
if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != tazu ]; then
  echo "FAIL: process $pid is not the command, its memory cannot be measured"
  exit 1
fi
object='(sensor (id 17) "temp" (v -42))'  # 31 bytes and a newline
yes "$object" | head -n $lines >&3
printf ')\n' >&3

marker="-:$((lines + 1)):1: Too many closing parens"
tries=0
until grep -qxF -- "$marker" "$work/err"; do
  tries=$((tries + 1))
  if [ $tries -gt 3000 ] || ! kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: the end of the input was not reached; stderr:"
    head -n 5 "$work/err"
    exit 1
  fi
  sleep 0.1
done
hwm_kb=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status")
exec 3>&-
wait "$pid"
status=$?
pid=

failures=0
tries=0
until [ -s "$work/counts" ] || [ $tries -gt 600 ]; do tries=$((tries + 1)); sleep 0.1; done
counts=$(sed 's/^ *//' "$work/counts")
# The stray paren reads as a last NIL, printed ().
[ "$counts" = "$lines $object
1 ()" ] || { echo "FAIL: printed (count, line): $counts"; failures=1; }
[ $status = 1 ] || { echo "FAIL: exit status $status, expected 1 (the stray paren)"; failures=1; }
echo "peak resident set reading 200 MB on standard input: ${hwm_kb} kB (limit ${limit_kb} kB)"
[ -n "$hwm_kb" ] && [ "$hwm_kb" -lt $limit_kb ] || { echo "FAIL: over the limit"; failures=1; }
exit $failures
