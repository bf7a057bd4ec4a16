#!/bin/sh
# The hot-function list lays out the functions a typical run calls; names the program no
# longer defines are skipped by the linker without a word. Counts them, lists them, and fails
# when more than MAX_PERCENT of the list is missing: the list is stale and wants writing again
# (bench/hot_functions.py).
# Usage: hot_functions.sh path/to/morvane cmake/hot-functions-<build type>.txt NM MAX_PERCENT
set -eu
program=$1
list=$2
nm=$3
max_percent=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

"$nm" --defined-only "$program" | awk 'NF == 3 { print $3 }' | sort -u >"$work/defined"
grep -v '^$' "$list" | sort -u >"$work/listed"
comm -23 "$work/listed" "$work/defined" >"$work/missing"
listed=$(wc -l <"$work/listed")
missing=$(wc -l <"$work/missing")
limit=$((listed * max_percent / 100))
echo "$missing of $listed names in $list are not defined in $program (at most $limit may be)"
sed 's/^/  missing: /' "$work/missing"
if [ "$listed" = 0 ] || [ "$missing" -gt "$limit" ]; then
  echo "FAIL: the list is stale; write it again with bench/hot_functions.py"
  exit 1
fi
