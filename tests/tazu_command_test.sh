#!/usr/bin/env bash
# tests/tazu_command_test.sh BUILD_DIR SOURCE_DIR - the tazu command end to
# end: the bytes it prints, the messages on stderr and its exit statuses;
# its manual page against its --help.
set -u
build=$1
source=$2
tazu=$build/tools/tazu
work=$(mktemp -d "${TMPDIR:-/tmp}/tazu-command.XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

cache() {  # the value of a variable in the build's CMakeCache.txt
  sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}
run() { ${TAZU_EMULATOR:-} "$@"; }
pass() { passed=$((passed + 1)); }
fail() { echo "$1"; failed=$((failed + 1)); }

# check NAME STATUS STDOUT STDERR [STDIN_FILE] -- COMMAND...
check() {
  local name=$1 status=$2 out=$3 err=$4 input=/dev/null
  shift 4
  if [ "$1" != -- ]; then input=$1; shift; fi
  shift
  run "$@" <"$input" >"$work/out" 2>"$work/err"
  local got=$?
  local ok=1
  [ "$got" = "$status" ] || { echo "$name: exit status $got, expected $status"; ok=0; }
  if ! printf '%s' "$out" | cmp -s - "$work/out"; then
    echo "$name: standard output differs:"; diff <(printf '%s' "$out") "$work/out"; ok=0
  fi
  if ! printf '%s' "$err" | cmp -s - "$work/err"; then
    echo "$name: standard error differs:"; diff <(printf '%s' "$err") "$work/err"; ok=0
  fi
  if [ $ok = 1 ]; then pass; else failed=$((failed + 1)); fi
}

nl=$'\n'
usage="usage: tazu read [--quoted | --plain | --flat | --pretty [--width N]] [FILE ...]
       tazu check [FILE ...]
       tazu tokens [FILE ...]
       tazu find [-n] PATH [FILE ...]
       tazu rewrite [-o OUT] ORIGINAL [FILE]
       tazu help [COMMAND]
       tazu --help | --version
"

printf '(a "b c" 12) x\n; note\n("" (d . e))\n' >"$work/one.tz"
printf '(second file)' >"$work/two.tz"
printf '(say "he said \\"hi\\"" "back\\\\slash" () (()) (a ()) 007 1.27)\n' >"$work/escapes.tz"
printf '(a\0b)\n(c)\n' >"$work/nul.tz"
printf ') (a "x;y"\n"open' >"$work/bad.tz"
printf '(a (b c)\r\n\t(d' >"$work/cut.tz"
: >"$work/empty.tz"

# ---- read: the printed forms ----
check "sample" 0 '(device (name "gateway 7") (model gw-200) (firmware 4))
(network (interface eth0) (address "192.168.10.7") (port 8080) (retries 3))
(sensors (sensor (id 1) (kind temperature) (unit celsius) (offset -2)) (sensor (id 2) (kind humidity) (unit percent)))
(schedule (sample-every 30) (upload-every 300) (quiet-hours 22 6))
(log (level :warning) (file "/var/log/gateway.log"))
' "" -- "$tazu" read "$source/examples/sample.tz"

one_written='(a "b c" 12)
x
("" (d . e))
'
escapes_written='(say "he said \"hi\"" "back\\slash" () (()) (a ()) 7 1.27)
'
check "written by default" 0 "$one_written" "" -- "$tazu" read "$work/one.tz"
check "written escapes" 0 "$escapes_written" "" -- "$tazu" read "$work/escapes.tz"
check "written reads back as itself" 0 "$escapes_written" "" <(printf '%s' "$escapes_written") -- \
  "$tazu" read
check "quoted" 0 '(say "he said "hi"" "back\slash" NIL () (a ()) 7 1.27)
' "" -- "$tazu" read --quoted "$work/escapes.tz"
check "plain" 0 '(a b c 12)
x
( (d . e))
' "" -- "$tazu" read --plain "$work/one.tz"
check "flat" 0 'a "b c" 12
x
 d . e
' "" -- "$tazu" read --flat "$work/one.tz"
check "last form option wins" 0 "$one_written" "" -- "$tazu" read --flat --pretty "$work/one.tz"
check "standard input" 0 "$one_written" "" "$work/one.tz" -- "$tazu" read
check "dash is standard input" 0 "(second file)${nl}${one_written}" "" "$work/one.tz" -- \
  "$tazu" read "$work/two.tz" -
check "several files" 0 "${one_written}(second file)${nl}" "" -- \
  "$tazu" read "$work/one.tz" "$work/two.tz"
check "empty file" 0 "" "" -- "$tazu" read "$work/empty.tz"
check "double dash ends options" 0 "(second file)${nl}" "" -- "$tazu" read -- "$work/two.tz"

# ---- read --pretty ----
printf '(symbol "R" (in_bom yes) (on_board yes) (property "Reference" "R" (id 0) (at 2.032 0 90)) (pin passive line (at 0 3.81 270)))\n(short list)\n' \
  >"$work/symbol.tz"
symbol_40='(symbol "R"
  (in_bom yes)
  (on_board yes)
  (property "Reference" "R"
    (id 0)
    (at 2.032 0 90))
  (pin passive line (at 0 3.81 270)))
(short list)
'
symbol_80='(symbol "R"
  (in_bom yes)
  (on_board yes)
  (property "Reference" "R" (id 0) (at 2.032 0 90))
  (pin passive line (at 0 3.81 270)))
(short list)
'
check "pretty, default width 80" 0 "$symbol_80" "" -- "$tazu" read --pretty "$work/symbol.tz"
check "pretty --width 40" 0 "$symbol_40" "" -- "$tazu" read --pretty --width 40 "$work/symbol.tz"
check "pretty --width=40, width before --pretty" 0 "$symbol_40" "" -- \
  "$tazu" read --width=40 --pretty "$work/symbol.tz"
check "pretty: widths below 20 count as 20" 0 "$(run "$tazu" read --pretty --width 20 "$work/symbol.tz")$nl" "" -- \
  "$tazu" read --pretty --width 1 "$work/symbol.tz"
check "pretty reads back as the written form" 0 "$(run "$tazu" read "$work/symbol.tz")$nl" "" \
  <(run "$tazu" read --pretty --width 20 "$work/symbol.tz") -- "$tazu" read
check "pretty wide" 0 "$(run "$tazu" read "$work/symbol.tz")$nl" "" -- \
  "$tazu" read --pretty --width 2147483647 "$work/symbol.tz"
for width in 0 -3 abc 4x "" 2147483648 99999999999999999999; do
  check "bad width '$width'" 2 "" "tazu: bad width: $width${nl}${usage}" -- \
    "$tazu" read --pretty --width "$width" "$work/symbol.tz"
done
check "bad width=" 2 "" "tazu: bad width: ${nl}${usage}" -- "$tazu" read --pretty --width= "$work/symbol.tz"
check "missing width" 2 "" "tazu: --width needs a number${nl}${usage}" -- "$tazu" read --pretty --width
check "width without pretty" 2 "" "tazu: --width needs --pretty${nl}${usage}" -- \
  "$tazu" read --width 40 "$work/symbol.tz"
check "width, then another form" 2 "" "tazu: --width needs --pretty${nl}${usage}" -- \
  "$tazu" read --pretty --width 40 --flat "$work/symbol.tz"

# ---- messages, with their places ----
bad_messages='1:1: Too many closing parens
2:1: Parse error: final string delimiter missing
1:3: Parse error: final closing paren missing
'
prefixed() {  # each line of $2 with the prefix $1
  printf "%s" "$2" | sed "s|^|$1|"
}
check "messages name file, line and column" 1 '(a "x;y")
' "$(prefixed "$work/bad.tz:" "$bad_messages")$nl" -- "$tazu" read "$work/bad.tz"
check "messages on standard input" 1 '(a "x;y")
' "$(prefixed "-:" "$bad_messages")$nl" "$work/bad.tz" -- "$tazu" read
check "truncated file" 1 '(a (b c) (d))
' "$work/cut.tz:1:1: Parse error: final closing paren missing${nl}" -- "$tazu" read "$work/cut.tz"
check "NUL byte skipped" 1 '(ab)
(c)
' "$work/nul.tz:1:3: Parse error: NUL byte skipped${nl}" -- "$tazu" read "$work/nul.tz"
check "a message sets the status, every file is still read" 1 "(a (b c) (d))${nl}(second file)${nl}" \
  "-:1:1: Parse error: final closing paren missing${nl}" "$work/cut.tz" -- \
  "$tazu" read - "$work/two.tz"

# ---- inputs that cannot be read ----
check "missing file" 1 "${one_written}(second file)${nl}" \
  "tazu: cannot open $work/none.tz: No such file or directory${nl}" -- \
  "$tazu" read "$work/one.tz" "$work/none.tz" "$work/two.tz"
check "directory" 1 "" "tazu: cannot read $work: Is a directory${nl}" -- "$tazu" read "$work"
if [ "$(id -u)" != 0 ]; then
  printf '(secret)' >"$work/locked.tz"
  chmod 000 "$work/locked.tz"
  check "unreadable file" 1 "(second file)${nl}" \
    "tazu: cannot open $work/locked.tz: Permission denied${nl}" -- \
    "$tazu" read "$work/locked.tz" "$work/two.tz"
fi
check "standard input a directory" 1 "" "tazu: cannot read standard input: Is a directory${nl}" \
  "$work" -- "$tazu" read

if [ -w /dev/full ]; then
  for args in "read $work/one.tz $work/two.tz" "tokens $work/one.tz" --help -h --version; do
    run "$tazu" $args >/dev/full 2>"$work/err"
    status=$?
    if [ $status = 1 ] && [ "$(cat "$work/err")" = "tazu: cannot write the standard output: No space left on device" ]
    then
      pass
    else
      fail "tazu $args to /dev/full: status $status, stderr:"; cat "$work/err"
    fi
  done
fi

# ---- check ----
check "check clean" 0 "" "" -- "$tazu" check "$work/one.tz" "$work/two.tz" "$work/empty.tz"
check "check truncated" 1 "" "$work/cut.tz:1:1: Parse error: final closing paren missing${nl}" -- \
  "$tazu" check "$work/one.tz" "$work/cut.tz" "$work/two.tz"
check "check messages" 1 "" "$(prefixed "$work/bad.tz:" "$bad_messages")$nl" -- \
  "$tazu" check "$work/bad.tz"
check "check standard input" 1 "" "$(prefixed "-:" "$bad_messages")$nl" "$work/bad.tz" -- "$tazu" check
check "check missing file" 1 "" "tazu: cannot open $work/none.tz: No such file or directory${nl}" -- \
  "$tazu" check "$work/none.tz" "$work/two.tz"
check "check takes no form" 2 "" "tazu: unknown option: --plain${nl}${usage}" -- \
  "$tazu" check --plain "$work/one.tz"

# ---- tokens ----
check "tokens" 0 '1:1 Open (
1:2 Symbol a
1:4 String "b c"
1:10 Number 12
1:12 Close )
1:14 Symbol x
3:1 Open (
3:2 String ""
3:5 Open (
3:6 Symbol d
3:8 Symbol .
3:10 Symbol e
3:11 Close )
3:12 Close )
' "" -- "$tazu" tokens "$work/one.tz"
check "tokens of standard input" 0 '1:1 Open (
1:2 Symbol second
1:9 Symbol file
1:13 Close )
' "" "$work/two.tz" -- "$tazu" tokens
check "tokens with messages" 1 '1:1 Close )
1:3 Open (
1:4 Symbol a
1:6 String "x;y"
' "$work/bad.tz:2:1: Parse error: final string delimiter missing${nl}" -- "$tazu" tokens "$work/bad.tz"
# Strings in the written form, one token a line whatever they hold; places
# counted across line breaks inside strings, comments and stray backslashes.
{
  printf '%s\t%s\n' '"two\nlines"' '"real'
  printf '%s\r\n' 'break" "say \"hi\"" "back\\slash" "tab\there\r"'
  printf '%s\n' '; (not a token'
  printf '%s' "  \\ '(q -5 a\"b\"c)"
} >"$work/strings.tz"
check "tokens: strings written, places across lines" 0 '1:1 String "two\nlines"
1:14 String "real\nbreak"
2:8 String "say \"hi\""
2:21 String "back\\slash"
2:35 String "tab\there\r"
4:5 Quote '"'"'
4:6 Open (
4:7 Symbol q
4:9 Number -5
4:12 Symbol a
4:13 String "b"
4:16 Symbol c
4:17 Close )
' "" -- "$tazu" tokens "$work/strings.tz"
# A megabyte string and a 600-byte symbol come out whole.
{ printf '(long "'; head -c 1048576 /dev/zero | tr '\0' 'x'; printf '" '; head -c 600 /dev/zero | tr '\0' 's'; printf ')\n'; } \
  >"$work/long.tz"
run "$tazu" tokens "$work/long.tz" >"$work/long.out" 2>"$work/long.err"
status=$?
expected_long="1:1 Open (
1:2 Symbol long
1:7 String \"$(head -c 1048576 /dev/zero | tr '\0' 'x')\"
1:1048586 Symbol $(head -c 600 /dev/zero | tr '\0' 's')
1:1049186 Close )"
if [ $status = 0 ] && [ ! -s "$work/long.err" ] && [ "$(cat "$work/long.out")" = "$expected_long" ]; then
  pass
else
  fail "tokens of a megabyte string: status $status, $(wc -c <"$work/long.out") bytes out"
fi
check "tokens missing file" 1 "" "tazu: cannot open $work/none.tz: No such file or directory${nl}" -- \
  "$tazu" tokens "$work/none.tz"
check "tokens NUL byte" 1 "" "tazu: $work/nul.tz: contains a NUL byte${nl}" -- \
  "$tazu" tokens "$work/nul.tz"
check "tokens takes no form" 2 "" "tazu: unknown option: --plain${nl}${usage}" -- \
  "$tazu" tokens --plain "$work/one.tz"

# ---- find ----
printf '(lib (symbol "R" (property "Reference" "R") (property "Footprint" fp))\n  (symbol C (property "Reference" "C") (note (property "Reference" "deep"))))\n(lib (symbol "D"))\n(symbol "top")\n' \
  >"$work/lib.tz"
printf '(a/b "x=y") (a (b 1)) (a (b 2)\n' >"$work/odd.tz"
printf '(a/b "x=y") (a\\b z)\n' >"$work/escaped.tz"
check "find" 0 '(property "Reference" "R")
(property "Reference" "C")
' "" -- "$tazu" find lib/symbol/property=Reference "$work/lib.tz"
check "find: the first step at the top level" 0 '(symbol "top")
' "" -- "$tazu" find symbol "$work/lib.tz"
check "find: every match in document order" 0 '(symbol "R" (property "Reference" "R") (property "Footprint" fp))
(symbol C (property "Reference" "C") (note (property "Reference" "deep")))
(symbol "D")
' "" -- "$tazu" find lib/symbol "$work/lib.tz"
check "find: a symbol or string second element" 0 '(property "Footprint" fp)
' "" -- "$tazu" find lib/symbol=R/property=Footprint "$work/lib.tz"
check "find: several inputs after FILE: " 0 "$work/lib.tz: (symbol \"D\")
-: (symbol \"D\")
" "" "$work/lib.tz" -- "$tazu" find lib/symbol=D "$work/lib.tz" - "$work/two.tz"
check "find: standard input" 0 '(symbol "D")
' "" "$work/lib.tz" -- "$tazu" find lib/symbol=D
check "find: escapes" 0 '(a/b "x=y")
' "" -- "$tazu" find 'a\/b=x\=y' "$work/escaped.tz"
check "find: an escaped backslash" 0 '(a\b z)
' "" -- "$tazu" find 'a\\b' "$work/escaped.tz"
check "find: -- before the path" 0 '(symbol "D")
' "" -- "$tazu" find -- lib/symbol=D "$work/lib.tz"
check "find: a path that begins with a dash" 1 "" "" -- "$tazu" find -- -x "$work/lib.tz"
check "find: nothing matched" 1 "" "" -- "$tazu" find lib/nothing "$work/lib.tz" "$work/two.tz"
check "find: nothing matched in one input only" 0 "$work/lib.tz: (symbol \"D\")
" "" -- "$tazu" find lib/symbol=D "$work/two.tz" "$work/lib.tz"
check "find: a reader message" 1 '(b 1)
(b 2)
' "$work/odd.tz:1:23: Parse error: final closing paren missing${nl}" -- "$tazu" find a/b "$work/odd.tz"
check "find: a missing input" 1 "$work/lib.tz: (symbol \"D\")
" "tazu: cannot open $work/none.tz: No such file or directory${nl}" -- \
  "$tazu" find lib/symbol=D "$work/none.tz" "$work/lib.tz"
for path in "" "a//b" "a/" "/a" "=x" "a=b=c" 'a\'; do
  check "find: bad path '$path'" 2 "" "tazu: bad path: $path${nl}${usage}" -- "$tazu" find "$path" "$work/lib.tz"
done
# -n: each match after FILE:LINE:COLUMN: of its first byte, one input or many.
printf '\357\273\277(a (b 1)\r\n\t(b "x\ny") (c (b 3)))\n(a (b 4) \047(b 5))\n' >"$work/placed.tz"
check "find -n: lines, columns, a byte order mark, CR LF, a tab, a line break in a string" 0 "$work/placed.tz:1:7: (b 1)
$work/placed.tz:2:2: (b \"x\\ny\")
$work/placed.tz:4:4: (b 4)
" "" -- "$tazu" find -n a/b "$work/placed.tz"
check "find -n: a quoted form at its quote mark" 0 "$work/placed.tz:4:10: (quote (b 5))
" "" -- "$tazu" find -n a/quote "$work/placed.tz"
check "find -n: nested steps" 0 "$work/placed.tz:3:8: (b 3)
" "" -- "$tazu" find -n a/c/b "$work/placed.tz"
check "find -n: standard input as -, and several inputs" 0 "-:3:8: (b 3)
$work/placed.tz:3:8: (b 3)
" "" "$work/placed.tz" -- "$tazu" find -n a/c/b - "$work/placed.tz"
printf '(a (b 1\0002) (b 3)\n (b 4)' >"$work/placed-nul.tz"
check "find -n: a NUL byte skipped counts in its column; a list left open" 1 "$work/placed-nul.tz:1:4: (b 12)
$work/placed-nul.tz:1:12: (b 3)
$work/placed-nul.tz:2:2: (b 4)
" "$work/placed-nul.tz:1:8: Parse error: NUL byte skipped${nl}$work/placed-nul.tz:1:1: Parse error: final closing paren missing${nl}" -- \
  "$tazu" find -n a/b "$work/placed-nul.tz"
check "find -n after the path is a file name" 1 "" "tazu: cannot open -n: No such file or directory${nl}" -- \
  "$tazu" find a -n
check "find without a path" 2 "" "tazu: find needs a PATH${nl}${usage}" -- "$tazu" find
check "find takes no form" 2 "" "tazu: unknown option: --plain${nl}${usage}" -- \
  "$tazu" find --plain lib "$work/lib.tz"

# ---- help ----
run "$tazu" help find >"$work/help-find" 2>&1
if [ $? = 0 ] && [ "$(head -n 1 "$work/help-find")" = "usage: tazu find [-n] PATH [FILE ...]" ] &&
   grep -q '^  find  ' "$work/help-find" && ! grep -q '^  read  ' "$work/help-find"; then
  pass
else
  fail "help find:"; cat "$work/help-find"
fi
for command in read check tokens find help; do
  run "$tazu" help $command >"$work/help-cmd" 2>&1
  check "$command --help is help $command" 0 "$(cat "$work/help-cmd")$nl" "" -- "$tazu" $command --help
done
check "-h after a command" 0 "$(run "$tazu" help read)$nl" "" -- "$tazu" read --pretty -h
check "help is --help" 0 "$(run "$tazu" --help)$nl" "" -- "$tazu" help
check "help of an unknown command" 2 "" "tazu: unknown command: write${nl}${usage}" -- "$tazu" help write
check "help takes one command" 2 "" "tazu: unexpected argument: check${nl}${usage}" -- \
  "$tazu" help read check

# ---- usage ----
check "version" 0 "tazu $(cache CMAKE_PROJECT_VERSION)${nl}" "" -- "$tazu" --version
check "no command" 2 "" "$usage" -- "$tazu"
check "unknown command" 2 "" "tazu: unknown command: write${nl}${usage}" -- "$tazu" write x
check "unknown option" 2 "" "tazu: unknown option: --pretty${nl}${usage}" -- "$tazu" --pretty
check "unknown read option" 2 "" "tazu: unknown option: --raw${nl}${usage}" -- \
  "$tazu" read --raw "$work/one.tz"
check "width is no prefix" 2 "" "tazu: unknown option: --widths${nl}${usage}" -- \
  "$tazu" read --pretty --widths 3 "$work/one.tz"

# ---- streaming: each object is printed once it is complete ----
# wait_for FILE TEXT: up to 60 s for FILE to hold TEXT as a whole line.
wait_for() {
  local tries=0
  until grep -qxF -- "$2" "$1" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -gt 600 ] && return 1
    sleep 0.1
  done
}
mkfifo "$work/fifo"
run "$tazu" read <"$work/fifo" >"$work/stream.out" 2>"$work/stream.err" &
stream_pid=$!
exec 3>"$work/fifo"
printf '(first object) (sec' >&3
if wait_for "$work/stream.out" '(first object)'; then pass; else
  fail "a complete object was not printed before the input ended"
fi
printf 'ond "obj' >&3
printf 'ect")\n' >&3
if wait_for "$work/stream.out" '(second "object")'; then pass; else
  fail "an object fed in pieces was not printed before the input ended"
fi
printf ') (third' >&3
if wait_for "$work/stream.err" '-:2:1: Too many closing parens'; then pass; else
  fail "a message was not written before the input ended"
fi
exec 3>&-
wait $stream_pid
stream_status=$?
expected_stream="(first object)${nl}(second \"object\")${nl}(third)${nl}"
if [ $stream_status = 1 ] && [ "$(cat "$work/stream.out")$nl" = "$expected_stream" ]; then pass; else
  fail "streamed read: status $stream_status, output:"; cat "$work/stream.out"
fi

# ---- real files ----
# What read prints reads back as itself, and so does what --pretty prints,
# which pretty-prints again as itself.
real_files=()
for f in /usr/share/kicad/symbols/Sensor_Temperature.kicad_sym \
         /usr/share/kicad/footprints/Package_SO.pretty/SOIC-8_3.9x4.9mm_P1.27mm.kicad_mod; do
  [ -f "$f" ] && real_files+=("$f")
done
[ ${#real_files[@]} = 0 ] && echo "note: KiCad files not installed, no real files read"
for f in "${real_files[@]}"; do
  run "$tazu" read "$f" >"$work/real.w" 2>"$work/real.err"
  status=$?
  check "check $(basename "$f")" 0 "" "" -- "$tazu" check "$f"
  check "read $(basename "$f") twice" 0 "$(cat "$work/real.w")$nl" "" "$work/real.w" -- "$tazu" read
  for width in 40 100; do
    run "$tazu" read --pretty --width $width "$f" >"$work/real.p" 2>>"$work/real.err"
    check "pretty $width of $(basename "$f") reads back" 0 "$(cat "$work/real.w")$nl" "" \
      "$work/real.p" -- "$tazu" read
    check "pretty $width of $(basename "$f") again" 0 "$(cat "$work/real.p")$nl" "" \
      "$work/real.p" -- "$tazu" read --pretty --width $width
  done
  if [ $status = 0 ] && [ ! -s "$work/real.err" ] && [ "$(wc -l <"$work/real.w")" -ge 1 ]; then
    pass
  else
    fail "read $(basename "$f"): status $status"; head -n 3 "$work/real.err"
  fi
done
# Each pad of a KiCad footprint starts a line of its own there: find prints
# as many, each as the written form reads back.
for f in "${real_files[@]}"; do
  case $f in *.kicad_mod) ;; *) continue ;; esac
  run "$tazu" find footprint/pad "$f" >"$work/pads" 2>"$work/pads.err"
  status=$?
  if [ $status = 0 ] && [ ! -s "$work/pads.err" ] &&
     [ "$(wc -l <"$work/pads")" = "$(grep -c '^  (pad ' "$f")" ] &&
     [ "$(grep -vc '^(pad ' "$work/pads")" = 0 ]; then
    pass
  else
    fail "find footprint/pad in $(basename "$f"): status $status"
  fi
  check "the pads of $(basename "$f") read back" 0 "$(cat "$work/pads")$nl" "" "$work/pads" -- "$tazu" read
done

# ---- a limit on address space ----
# A file of 9.5 MB made of small objects reads whole under ulimit -v
# 150000: only the object being read is kept.  A list of the same size
# does not fit: the message and status 1, never a signal, and the files
# after it are still read.
if [ -n "${TAZU_EMULATOR:-}" ] || [ -n "$(cache TAZU_SANITIZER_FLAGS)" ] ||
   [ "$(cache TAZU_SYSTEM_ALLOC)" = ON ] || [ "$(cache TAZU_GC_STRESS)" = ON ]; then
  echo "note: no address space limit checks under an emulator, a sanitizer, the system allocator or collector stress"
else
  yes '(sensor (id 1) "temperature" 42)' | head -n 280000 >"$work/small-objects.tz"
  { printf '('; yes 'abc' | head -n 2375000 | tr '\n' ' '; printf ')\n'; } >"$work/huge-list.tz"
  for command in read check; do
    (ulimit -v 150000 && exec "$tazu" $command "$work/two.tz" "$work/huge-list.tz" "$work/two.tz") \
      >"$work/oom.out" 2>"$work/oom.err"
    status=$?
    expected=""
    [ $command = read ] && expected="(second file)${nl}(second file)"
    if [ $status = 1 ] && [ "$(cat "$work/oom.err")" = "tazu: out of memory" ] &&
       [ "$(cat "$work/oom.out")" = "$expected" ]; then
      pass
    else
      fail "$command of a huge list under ulimit -v 150000: status $status, stderr:"
      head -n 5 "$work/oom.err"
    fi
  done
  (ulimit -v 150000 && exec "$tazu" read "$work/small-objects.tz") >"$work/small.out" 2>"$work/small.err"
  status=$?
  if [ $status = 0 ] && [ ! -s "$work/small.err" ] && cmp -s "$work/small-objects.tz" "$work/small.out"
  then
    pass
  else
    fail "small objects under ulimit -v 150000: status $status, stderr:"; head -n 5 "$work/small.err"
  fi
fi

# ---- help and the manual page ----
run "$tazu" --help >"$work/help" 2>&1
status=$?
if [ $status = 0 ] && [ "$(head -c ${#usage} "$work/help")" = "${usage%$nl}" ]; then
  pass
else
  fail "help: status $status or text:"; cat "$work/help"
fi
check "-h is --help" 0 "$(cat "$work/help")$nl" "" -- "$tazu" -h

# The options and commands each names: words that begin with one or two
# dashes, and the commands of the synopsis.
options_of() {
  grep -oE '(^|[^[:alnum:]-])--?[a-z][a-z-]*' | sed 's/^[^-]*//' | LC_ALL=C sort -u
}
man_text=$(sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' "$source/tools/tazu.1")
help_options=$(options_of <"$work/help")
man_options=$(printf '%s\n' "$man_text" | options_of)
if [ "$help_options" = "$man_options" ] && [ -n "$help_options" ]; then
  pass
else
  fail "tazu --help and tazu.1 name different options:"
  diff <(printf '%s\n' "$help_options") <(printf '%s\n' "$man_options")
fi
help_commands=$(sed -n 's/^ *\(usage:\)\{0,1\} *tazu \([a-z]*\).*/\2/p' "$work/help" | grep . | sort -u)
man_commands=$(printf '%s\n' "$man_text" | sed -n 's/^\.B tazu \([a-z]*\)$/\1/p' | sort -u)
if [ "$help_commands" = "$man_commands" ] &&
   [ "$help_commands" = "$(printf 'check\nfind\nhelp\nread\nrewrite\ntokens')" ]; then
  pass
else
  fail "tazu --help and tazu.1 name different commands: '$help_commands' and '$man_commands'"
fi
if grep -q "^\.TH TAZU 1 \"[0-9-]*\" \"tazu $(cache CMAKE_PROJECT_VERSION)\"" "$source/tools/tazu.1"; then
  pass
else
  fail "tazu.1 does not name version $(cache CMAKE_PROJECT_VERSION) in its .TH line"
fi
if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z "$source/tools/tazu.1" 2>&1)
  if [ -z "$warnings" ]; then pass; else fail "groff warns on tazu.1: $warnings"; fi
fi

echo "$passed passed, $failed failed"
[ $failed = 0 ]
