#!/usr/bin/env bash
# tests/edit_example_test.sh BUILD_DIR SOURCE_DIR - the editing host in
# examples/edit.c on examples/resistor.kicad_mod: the pads it reports, and
# the file it writes back, which differs from the original in the one value
# set and nowhere else.
set -u
build=$1
source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tazu-edit-example.XXXXXX")
trap 'rm -rf "$work"' EXIT
footprint=$source/examples/resistor.kicad_mod
failed=0
fail() { echo "$1"; failed=1; }
edit() { ${TAZU_EMULATOR:-} "$build/examples/edit_example" "$@"; }

edit "$footprint" 'R_0603 "10k"' >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 0 ] || fail "exit status $status, expected 0"
printf '%s\n' "$footprint:14:2: pad 1 (smd roundrect) at -0.825 0, 0 degrees, 0.8 by 0.95" \
  "$footprint:19:2: pad 2 (smd roundrect) at 0.825 0, 180 degrees, 0.8 by 0.95" >"$work/err.expected"
cmp -s "$work/err.expected" "$work/err" || { fail "standard error differs:"; diff "$work/err.expected" "$work/err"; }
# The one line of the value changes, and only its string.
sed 's/^\t(property "Value" "R_0603"$/\t(property "Value" "R_0603 \\"10k\\""/' "$footprint" >"$work/out.expected"
cmp -s "$work/out.expected" "$work/out" || { fail "the file written back differs:"; diff "$work/out.expected" "$work/out"; }
[ "$(diff "$footprint" "$work/out" | grep -c '^[<>]')" = 2 ] || fail "more than one line changed"

# Setting the value it already has gives the file back byte for byte.
edit "$footprint" R_0603 >"$work/same" 2>/dev/null
cmp -s "$footprint" "$work/same" || { fail "an unchanged value changed the file:"; diff "$footprint" "$work/same"; }

# A file with a reader message: the library's message, status 1, nothing written.
printf '(footprint "x"\n  (pad "1"' >"$work/open.kicad_mod"
edit "$work/open.kicad_mod" v >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 1 ] || fail "a file left open: exit status $status, expected 1"
[ ! -s "$work/out" ] || fail "a file left open: something was written"
printf 'Parse error: final closing paren missing\n' | cmp -s - "$work/err" ||
  { fail "a file left open: standard error differs:"; cat "$work/err"; }

edit "$work/none.kicad_mod" v >/dev/null 2>"$work/err"
status=$?
[ $status -eq 1 ] || fail "a missing file: exit status $status, expected 1"
printf '%s\n' "$work/none.kicad_mod: No such file or directory" | cmp -s - "$work/err" ||
  { fail "a missing file: standard error differs:"; cat "$work/err"; }
edit >/dev/null 2>"$work/err"
status=$?
[ $status -eq 2 ] || fail "no arguments: exit status $status, expected 2"
printf 'usage: edit_example FILE VALUE\n' | cmp -s - "$work/err" || fail "no arguments: standard error differs"
exit $failed
