#!/bin/sh
# A labels file must read back to the values it was written from: assembles
# labels_round_trip/game.asm with a labels file, then check.asm, which INCLUDEs that file
# and lays out every value with the same dump.inc. Both runs must be clean, and check.asm's
# image must equal the start of game.asm's, which holds the original values.
# Usage: labels_round_trip.sh path/to/morvane
set -u
morvane=$1
fixture=$(cd "$(dirname "$0")/labels_round_trip" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$fixture"/* "$work/"
cd "$work" || exit 1

fail() {
  echo "FAIL labels round trip: $1"
  exit 1
}
"$morvane" --nologo -e game.labels game.asm game.bin >game.out 2>&1 || { cat game.out; fail "game.asm did not assemble"; }
[ -s game.out ] && { cat game.out; fail "game.asm reported something"; }
"$morvane" --nologo check.asm check.bin >check.out 2>&1 || { cat game.labels check.out; fail "the labels file did not read back"; }
[ -s check.out ] && { cat check.out; fail "check.asm reported something"; }
size=$(wc -c <check.bin)
cmp -n "$size" game.bin check.bin || { cat game.labels; fail "values read back differ"; }
echo "labels file read back to the same values"
