#!/bin/sh
# The hardened build, checked on what was linked: a position-independent program, all
# relocations done at start and their data read-only afterwards (BIND_NOW, GNU_RELRO), no
# relocations in code, a stack that is not executable; and the project's own code compiled
# with the stack protector and (CHECKED_CALLS 1: an optimising build) the C library's checked
# calls.
# Usage: hardening.sh path/to/morvane path/to/a/component/archive READELF NM CHECKED_CALLS
set -u
program=$1
archive=$2
readelf=$3
nm=$4
checked_calls=$5
failures=0
fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}

header=$("$readelf" -hW "$program")
dynamic=$("$readelf" -dW "$program")
segments=$("$readelf" -lW "$program")
undefined=$("$nm" -u "$archive" 2>/dev/null)

printf '%s\n' "$header" | grep -q 'Type: *DYN' || fail "not position-independent (ELF type is not DYN)"
printf '%s\n' "$dynamic" | grep -q 'FLAGS_1.*NOW' || fail "no BIND_NOW: relocations are not all done at start"
printf '%s\n' "$dynamic" | grep -q 'TEXTREL' && fail "relocations in code (TEXTREL)"
printf '%s\n' "$segments" | grep -q 'GNU_RELRO' || fail "no GNU_RELRO segment"
printf '%s\n' "$segments" | grep 'GNU_STACK' | grep -q 'RWE' && fail "executable stack"
printf '%s\n' "$undefined" | grep -q ' __stack_chk_fail$' || fail "$archive: no stack protector in the project's code"
if [ "$checked_calls" = 1 ]; then
  printf '%s\n' "$undefined" | grep -q ' __[a-z]*_chk$' || fail "$archive: no checked C library calls in the project's code"
fi

[ "$failures" = 0 ] || exit 1
echo "hardening: position-independent, BIND_NOW, GNU_RELRO, stack protector, checked calls"
