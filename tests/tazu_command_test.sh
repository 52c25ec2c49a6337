#!/usr/bin/env bash
# tests/tazu_command_test.sh BUILD_DIR SOURCE_DIR - the tazu command end to
# end: the bytes it prints, the messages on stderr and its exit statuses.
set -u
build=$1
source=$2
tazu=$build/tools/tazu
work=$(mktemp -d "${TMPDIR:-/tmp}/tazu-command.XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# check NAME STATUS STDOUT STDERR [STDIN_FILE] -- COMMAND...
check() {
  local name=$1 status=$2 out=$3 err=$4 input=/dev/null
  shift 4
  if [ "$1" != -- ]; then input=$1; shift; fi
  shift
  ${TAZU_EMULATOR:-} "$@" <"$input" >"$work/out" 2>"$work/err"
  local got=$?
  local ok=1
  [ "$got" = "$status" ] || { echo "$name: exit status $got, expected $status"; ok=0; }
  if ! printf '%s' "$out" | cmp -s - "$work/out"; then
    echo "$name: standard output differs:"; diff <(printf '%s' "$out") "$work/out"; ok=0
  fi
  if ! printf '%s' "$err" | cmp -s - "$work/err"; then
    echo "$name: standard error differs:"; diff <(printf '%s' "$err") "$work/err"; ok=0
  fi
  if [ $ok = 1 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

nl=$'\n'
usage="usage: tazu read [--plain | --quoted | --flat] [FILE ...]
       tazu tokens [FILE ...]
       tazu --help | --version
"

printf '(a "b c" 12) x\n; note\n("" (d . e))\n' >"$work/one.tz"
printf '(second file)' >"$work/two.tz"
printf '(a\0b)' >"$work/nul.tz"
printf ') (a "x;y"\n"open' >"$work/bad.tz"
: >"$work/empty.tz"

check "sample" 0 '(device (name "gateway 7") (model gw-200) (firmware 4))
(network (interface eth0) (address "192.168.10.7") (port 8080) (retries 3))
(sensors (sensor (id 1) (kind temperature) (unit celsius) (offset -2)) (sensor (id 2) (kind humidity) (unit percent)))
(schedule (sample-every 30) (upload-every 300) (quiet-hours 22 6))
(log (level :warning) (file "/var/log/gateway.log"))
' "" -- "$tazu" read "$source/examples/sample.tz"

one_quoted='(a "b c" 12)
x
("" (d . e))
'
check "quoted by default" 0 "$one_quoted" "" -- "$tazu" read "$work/one.tz"
check "quoted" 0 "$one_quoted" "" -- "$tazu" read --quoted "$work/one.tz"
check "plain" 0 '(a b c 12)
x
( (d . e))
' "" -- "$tazu" read --plain "$work/one.tz"
check "flat" 0 'a "b c" 12
x
 d . e
' "" -- "$tazu" read --flat "$work/one.tz"
check "last form option wins" 0 "$one_quoted" "" -- "$tazu" read --flat --quoted "$work/one.tz"
check "standard input" 0 "$one_quoted" "" "$work/one.tz" -- "$tazu" read
check "dash is standard input" 0 "(second file)${nl}${one_quoted}" "" "$work/one.tz" -- \
  "$tazu" read "$work/two.tz" -
check "several files" 0 "${one_quoted}(second file)${nl}" "" -- "$tazu" read "$work/one.tz" "$work/two.tz"
check "empty file" 0 "" "" -- "$tazu" read "$work/empty.tz"
check "double dash ends options" 0 "(second file)${nl}" "" -- "$tazu" read -- "$work/two.tz"

check "library messages pass through" 0 '(a "x;y")
' 'Parse error: final string delimiter missing
Too many closing parens
Parse error: final closing paren missing
' -- "$tazu" read "$work/bad.tz"

check "missing file" 1 "${one_quoted}(second file)${nl}" \
  "tazu: cannot open $work/none.tz: No such file or directory${nl}" -- \
  "$tazu" read "$work/one.tz" "$work/none.tz" "$work/two.tz"
check "NUL byte" 1 "(second file)${nl}" "tazu: $work/nul.tz: contains a NUL byte${nl}" -- \
  "$tazu" read "$work/nul.tz" "$work/two.tz"
check "NUL byte on standard input" 1 "" "tazu: standard input: contains a NUL byte${nl}" \
  "$work/nul.tz" -- "$tazu" read
check "directory" 1 "" "tazu: cannot read $work: Is a directory${nl}" -- "$tazu" read "$work"

check "tokens" 0 'Open (
Symbol a
String "b c"
Number 12
Close )
Symbol x
Open (
String ""
Open (
Symbol d
Symbol .
Symbol e
Close )
Close )
' "" -- "$tazu" tokens "$work/one.tz"
check "tokens of standard input" 0 'Open (
Symbol second
Symbol file
Close )
' "" "$work/two.tz" -- "$tazu" tokens
check "tokens with messages" 0 'Close )
Open (
Symbol a
String "x;y"
' 'Parse error: final string delimiter missing
' -- "$tazu" tokens "$work/bad.tz"
check "tokens missing file" 1 "" "tazu: cannot open $work/none.tz: No such file or directory${nl}" -- \
  "$tazu" tokens "$work/none.tz"

check "version" 0 "tazu 1.1.0${nl}" "" -- "$tazu" --version
${TAZU_EMULATOR:-} "$tazu" --help >"$work/help" 2>&1
status=$?
if [ $status = 0 ] && [ "$(head -c ${#usage} "$work/help")" = "${usage%$nl}" ] &&
   grep -q -- '--plain' "$work/help"; then
  passed=$((passed + 1))
else
  echo "help: status $status or text:"; cat "$work/help"; failed=$((failed + 1))
fi

check "no command" 2 "" "$usage" -- "$tazu"
check "unknown command" 2 "" "tazu: unknown command: write${nl}${usage}" -- "$tazu" write x
check "unknown option" 2 "" "tazu: unknown option: --pretty${nl}${usage}" -- "$tazu" --pretty
check "unknown read option" 2 "" "tazu: unknown option: --raw${nl}${usage}" -- \
  "$tazu" read --raw "$work/one.tz"
check "tokens takes no form" 2 "" "tazu: unknown option: --plain${nl}${usage}" -- \
  "$tazu" tokens --plain "$work/one.tz"

echo "$passed passed, $failed failed"
[ $failed = 0 ]
