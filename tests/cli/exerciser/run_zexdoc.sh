#!/bin/sh
# Runs ZEXDOC through `morvane --test` (zexdoc.asm beside this script) and expects its one
# test to pass. Exits 77 (skipped) when the exerciser is not in the test-data folder.
# Usage: run_zexdoc.sh path/to/morvane path/to/testdata (MORVANE_TESTDATA_DIR, when set,
# names the folder instead).
set -u
morvane=$1
zex=${MORVANE_TESTDATA_DIR:-$2}/zex
if [ ! -f "$zex/zexdoc.com" ] || [ ! -f "$zex/zexdoc.expected-output.txt" ]; then
  echo "skipped: the instruction exerciser is not at $zex"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$morvane" --nologo -I "$zex" "$(dirname "$0")/zexdoc.asm" "$work/zexdoc.bin" --test >"$work/out" 2>"$work/err"
status=$?
cat "$work/out" "$work/err"
if [ "$status" != 0 ] || [ "$(cat "$work/out")" != "test result: 1 passed, 0 failed" ] || [ -s "$work/err" ]; then
  echo "FAIL zexdoc under --test: exit status $status"
  exit 1
fi
