#!/bin/sh
# The position-independent program's entry: its relocated data pages are faulted in by one
# request before anything else runs (the first call after execve), not when
# MORVANE_DATA_PREFAULT=off, and the output is the same either way.
# Usage: start_pages.sh path/to/morvane    (exit 77: strace cannot trace here)
. "$(cd "$(dirname "$0")" && pwd)/traced_work.sh"
printf ' org $8000\nstart: ld hl,start\n jr start\n' >small.asm

# first_call NAME [VAR=VALUE...]: the name of the first system call after execve.
first_call() {
  name=$1
  shift
  env "$@" strace -qq -o "$name.trace" "$morvane" --nologo small.asm "$name.bin" </dev/null >"$name.out" 2>&1
  sed -n '2s/(.*//p' "$name.trace"
}

on=$(first_call on)
if [ "$on" != madvise ] || ! sed -n 2p on.trace | grep -q MADV_POPULATE_WRITE; then
  echo "FAIL on: the first call is not the data pages' MADV_POPULATE_WRITE"
  head -3 on.trace
  failures=$((failures + 1))
fi
off=$(first_call off MORVANE_DATA_PREFAULT=off)
if [ "$off" = madvise ]; then
  echo "FAIL off: the data pages were still asked for"
  head -3 off.trace
  failures=$((failures + 1))
fi
if [ ! -s on.bin ] || ! cmp -s on.bin off.bin || ! cmp -s on.out off.out; then
  echo "FAIL on/off: the outputs differ or are empty"
  failures=$((failures + 1))
fi
[ "$failures" = 0 ] || exit 1
