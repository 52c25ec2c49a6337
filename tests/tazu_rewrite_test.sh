#!/usr/bin/env bash
# tests/tazu_rewrite_test.sh BUILD_DIR SOURCE_DIR - tazu rewrite end to end:
# the bytes it prints, a file laid out anew with one value changed coming
# back as a one-line diff, -o through a temporary file (never a half
# written OUT, when the write is cut short or the file may not grow), the
# messages and the exit statuses.
set -u
build=$1
tazu=$build/tools/tazu
work=$(mktemp -d "${TMPDIR:-/tmp}/tazu-rewrite.XXXXXX")
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
passed=0
failed=0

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

# same NAME FILE TEXT: FILE holds exactly TEXT.
same() {
  if printf '%s' "$3" | cmp -s - "$2"; then pass; else
    fail "$1: $2 holds:"; cat "$2"
  fi
}

# no_temporaries NAME DIR: no temporary file is left in DIR.
no_temporaries() {
  local left
  left=$(find "$2" -maxdepth 1 -name '*.tazu-*')
  if [ -z "$left" ]; then pass; else fail "$1: left $left"; fi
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

original='; settings of the gateway
(device (name "gateway 7")	(model gw-200)
  (offset 12.70)   ; calibrated
  (firmware 4))
'
printf '%s' "$original" >"$work/orig.tz"
# The same data laid out anew by another tool, the firmware changed.
printf '(device\n (name "gateway 7")\n (model gw-200)\n (offset 12.70)\n (firmware 5))\n' \
  >"$work/new.tz"
rewritten='; settings of the gateway
(device (name "gateway 7")	(model gw-200)
  (offset 12.70)   ; calibrated
  (firmware 5))
'

# ---- printing ----
check "only the change" 0 "$rewritten" "" -- "$tazu" rewrite "$work/orig.tz" "$work/new.tz"
check "FILE on standard input" 0 "$rewritten" "" "$work/new.tz" -- "$tazu" rewrite "$work/orig.tz"
check "FILE is -" 0 "$rewritten" "" "$work/new.tz" -- "$tazu" rewrite "$work/orig.tz" -
check "ORIGINAL on standard input" 0 "$rewritten" "" "$work/orig.tz" -- \
  "$tazu" rewrite - "$work/new.tz"
check "unchanged" 0 "$original" "" -- "$tazu" rewrite "$work/orig.tz" "$work/orig.tz"
printf '(device (firmware 4) (name "gateway 7") (offset 12.70))\n(log (level :warning))' \
  >"$work/moved.tz"
check "deleted, moved and inserted" 0 '; settings of the gateway
(device (firmware 4) (name "gateway 7")
  (offset 12.70)   ; calibrated
)
(log (level :warning))
' "" -- "$tazu" rewrite "$work/orig.tz" "$work/moved.tz"
check "empty FILE" 0 "; settings of the gateway

" "" -- "$tazu" rewrite "$work/orig.tz" /dev/null

# ---- -o ----
cp "$work/orig.tz" "$work/in-place.tz"
check "-o ORIGINAL" 0 "" "" -- "$tazu" rewrite -o "$work/in-place.tz" "$work/in-place.tz" \
  "$work/new.tz"
same "-o ORIGINAL" "$work/in-place.tz" "$rewritten"
check "-o a new file" 0 "" "" "$work/new.tz" -- "$tazu" rewrite -o "$work/made.tz" "$work/orig.tz"
same "-o a new file" "$work/made.tz" "$rewritten"
if [ "$(stat -c %a "$work/made.tz")" = "$(printf '%o' $((0666 & ~$(umask))))" ]; then pass; else
  fail "-o a new file: mode $(stat -c %a "$work/made.tz")"
fi
cp "$work/orig.tz" "$work/mode.tz"
chmod 640 "$work/mode.tz"
check "-o keeps the mode" 0 "" "" -- "$tazu" rewrite -o "$work/mode.tz" "$work/orig.tz" "$work/new.tz"
if [ "$(stat -c %a "$work/mode.tz")" = 640 ]; then pass; else
  fail "-o keeps the mode: $(stat -c %a "$work/mode.tz")"
fi
cp "$work/orig.tz" "$work/target.tz"
ln -s target.tz "$work/link.tz"
check "-o through a link" 0 "" "" -- "$tazu" rewrite -o "$work/link.tz" "$work/orig.tz" "$work/new.tz"
if [ -L "$work/link.tz" ]; then pass; else fail "-o through a link replaced the link"; fi
same "-o through a link" "$work/target.tz" "$rewritten"
check "-o - is standard output" 0 "$rewritten" "" -- \
  "$tazu" rewrite -o - "$work/orig.tz" "$work/new.tz"
no_temporaries "after -o" "$work"

# ---- messages and statuses ----
printf '(device (firmware 5)' >"$work/cut.tz"
cp "$work/orig.tz" "$work/kept.tz"
check "FILE with a message: printed" 1 '; settings of the gateway
(device (firmware 5)   ; calibrated
)
' "$work/cut.tz:1:1: Parse error: final closing paren missing${nl}" -- \
  "$tazu" rewrite "$work/orig.tz" "$work/cut.tz"
check "FILE with a message: OUT left as it was" 1 "" \
  "$work/cut.tz:1:1: Parse error: final closing paren missing${nl}" -- \
  "$tazu" rewrite -o "$work/kept.tz" "$work/kept.tz" "$work/cut.tz"
same "FILE with a message: OUT left as it was" "$work/kept.tz" "$original"
printf ') (a "x;y")\n' >"$work/bad.tz"
check "ORIGINAL with a message" 1 ') (a "x;y") (b)
' "$work/bad.tz:1:1: Too many closing parens${nl}" <(printf '(a "x;y") (b)') -- \
  "$tazu" rewrite "$work/bad.tz"
check "standard input's messages" 1 "" "-:1:1: Parse error: final closing paren missing${nl}" \
  "$work/cut.tz" -- "$tazu" rewrite -o "$work/kept.tz" "$work/kept.tz"
check "missing ORIGINAL" 1 "" "tazu: cannot open $work/none.tz: No such file or directory${nl}" -- \
  "$tazu" rewrite "$work/none.tz" "$work/new.tz"
check "missing FILE" 1 "" "tazu: cannot open $work/none.tz: No such file or directory${nl}" -- \
  "$tazu" rewrite -o "$work/kept.tz" "$work/orig.tz" "$work/none.tz"
same "missing FILE: OUT left as it was" "$work/kept.tz" "$original"
printf '(a\0b)' >"$work/nul.tz"
check "ORIGINAL with a NUL byte" 1 "" "tazu: $work/nul.tz: contains a NUL byte${nl}" -- \
  "$tazu" rewrite "$work/nul.tz" "$work/new.tz"
check "FILE a directory" 1 "" "tazu: cannot read $work: Is a directory${nl}" -- \
  "$tazu" rewrite "$work/orig.tz" "$work"
mkdir "$work/dir.tz"
check "OUT a directory" 1 "" "tazu: cannot write $work/dir.tz: Is a directory${nl}" -- \
  "$tazu" rewrite -o "$work/dir.tz" "$work/orig.tz" "$work/new.tz"
no_temporaries "OUT a directory" "$work"
if [ "$(id -u)" != 0 ]; then
  mkdir "$work/locked"
  cp "$work/orig.tz" "$work/locked/o.tz"
  chmod 555 "$work/locked"
  check "OUT in a directory that cannot be written" 1 "" \
    "tazu: cannot write $work/locked/o.tz: Permission denied${nl}" -- \
    "$tazu" rewrite -o "$work/locked/o.tz" "$work/orig.tz" "$work/new.tz"
  same "OUT in a directory that cannot be written" "$work/locked/o.tz" "$original"
fi
if [ -w /dev/full ]; then
  run "$tazu" rewrite "$work/orig.tz" "$work/new.tz" >/dev/full 2>"$work/err"
  status=$?
  if [ $status = 1 ] &&
    [ "$(cat "$work/err")" = "tazu: cannot write the standard output: No space left on device" ]; then
    pass
  else
    fail "standard output full: status $status, stderr:"; cat "$work/err"
  fi
fi

# ---- usage ----
check "no ORIGINAL" 2 "" "tazu: rewrite needs ORIGINAL${nl}${usage}" -- "$tazu" rewrite
check "too many files" 2 "" "tazu: rewrite takes ORIGINAL and at most one FILE${nl}${usage}" -- \
  "$tazu" rewrite a b c
check "-o without a name" 2 "" "tazu: -o needs a file name${nl}${usage}" -- "$tazu" rewrite a -o
check "unknown option" 2 "" "tazu: unknown option: --pretty${nl}${usage}" -- \
  "$tazu" rewrite --pretty a b
check "both on standard input" 2 "" \
  "tazu: ORIGINAL and FILE cannot both be standard input${nl}${usage}" -- "$tazu" rewrite -
check "--help" 0 "$(run "$tazu" help rewrite)$nl" "" -- "$tazu" rewrite --help
check "double dash ends the options" 1 "" "tazu: cannot open -o: No such file or directory${nl}" -- \
  "$tazu" rewrite -- -o "$work/new.tz"

# ---- a write cut short, a file that may not grow ----
# A file size limit below the result: with SIGXFSZ at its default the
# command is killed in the middle of the write; with it ignored the write
# fails with EFBIG.  Either way OUT keeps its old bytes and no temporary
# file is left.  (A full disk fails the same way, with ENOSPC.)
if [ -n "${TAZU_EMULATOR:-}" ]; then
  echo "note: no file size limit checks under an emulator"
else
  { printf '(big'; for i in $(seq 1 3000); do printf ' (item %d "some text")' "$i"; done; printf ')\n'; } \
    >"$work/big.tz"
  cp "$work/orig.tz" "$work/limited.tz"
  { (ulimit -f 8 && exec "$tazu" rewrite -o "$work/limited.tz" "$work/limited.tz" "$work/big.tz") \
    >/dev/null 2>&1; } 2>/dev/null
  status=$?
  if [ $status -gt 128 ]; then pass; else fail "write cut short: status $status"; fi
  same "write cut short" "$work/limited.tz" "$original"
  no_temporaries "write cut short" "$work"
  check "file too large" 1 "" "tazu: cannot write $work/limited.tz: File too large${nl}" -- \
    sh -c "trap '' XFSZ; ulimit -f 8 && exec '$tazu' rewrite -o '$work/limited.tz' '$work/limited.tz' '$work/big.tz'"
  same "file too large" "$work/limited.tz" "$original"
  no_temporaries "file too large" "$work"
fi

# ---- a real file laid out anew ----
# A KiCad library written by tazu read --pretty at width 40, one value
# changed: rewritten over the original, diff shows the one line.
f=/usr/share/kicad/symbols/Sensor_Temperature.kicad_sym
if [ -f "$f" ]; then
  run "$tazu" read --pretty --width 40 "$f" | sed '0,/"LM35-D"/s//"LM35-X"/' >"$work/relaid.sym"
  run "$tazu" rewrite "$f" "$work/relaid.sym" >"$work/back.sym" 2>"$work/err"
  status=$?
  changes=$(diff "$f" "$work/back.sym" | grep -c '^[<>]')
  if [ $status = 0 ] && [ ! -s "$work/err" ] && [ "$changes" = 2 ] &&
     diff "$f" "$work/back.sym" | grep -q '^> .*"LM35-X"'; then
    pass
  else
    fail "pretty KiCad library rewritten: status $status, diff:"; diff "$f" "$work/back.sym" | head
  fi
  check "a real file unchanged" 0 "$(cat "$f")$nl" "" <(run "$tazu" read --pretty "$f") -- \
    "$tazu" rewrite "$f"
else
  echo "note: kicad-symbols not installed, no real file rewritten"
fi

echo "$passed passed, $failed failed"
[ $failed = 0 ]
