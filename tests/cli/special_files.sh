#!/bin/sh
# Files that must be refused at once rather than read or waited on: a FIFO without a
# writer (its open would block), a device that never ends, and sparse files over the size
# limits (refused from their size; they take no room on disk). Each run is under
# `timeout`, so a regression fails instead of hanging.
# Usage: special_files.sh path/to/morvane
set -u
morvane=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

mkfifo fifo
truncate -s 300M big.asm
truncate -s 17M big.bin
printf ' org $8000\n INCLUDE "fifo"\n' >include_fifo.asm
printf ' org $8000\n INCBIN "fifo"\n' >incbin_fifo.asm
printf ' org $8000\n INCBIN "/dev/zero"\n' >incbin_zero.asm
printf ' org $8000\n INCLUDE "big.asm"\n' >include_big.asm
printf ' org $8000\n INCBIN "big.bin"\n' >incbin_big.asm
printf ' org $8000\n nop\n!test t\n init_mem addr=$9000, length=4, file="fifo"\n halt\n!endtest\n' >test_fifo.asm

# check NAME EXPECTED_OUTPUT ARGUMENTS...: exit status 1, exactly these diagnostics on
# standard output and nothing on standard error.
check() {
  name=$1
  expected=$2
  shift 2
  timeout 10 "$morvane" --nologo "$@" >"$name.out" 2>"$name.err"
  status=$?
  if [ "$status" != 1 ]; then
    echo "FAIL $name: exit status $status, expected 1"
    failures=$((failures + 1))
  fi
  if [ -s "$name.err" ]; then
    echo "FAIL $name: standard error is not empty"
    failures=$((failures + 1))
  fi
  printf '%s\n' "$expected" >"$name.expected"
  if ! cmp -s "$name.expected" "$name.out"; then
    echo "FAIL $name: standard output differs"
    diff "$name.expected" "$name.out"
    failures=$((failures + 1))
  fi
}

check source_fifo 'Fatal Error: cannot read `fifo`: not a regular file' fifo out.bin
check source_device 'Fatal Error: cannot read `/dev/zero`: not a regular file' /dev/zero out.bin
check include_fifo 'Fatal Error: cannot read `fifo`: not a regular file' include_fifo.asm out.bin
check incbin_fifo 'Fatal Error: cannot read `fifo`: not a regular file' incbin_fifo.asm out.bin
check incbin_device 'Fatal Error: cannot read `/dev/zero`: not a regular file' incbin_zero.asm out.bin
check source_too_large 'Fatal Error: cannot read `big.asm`: file is larger than 256 MiB' big.asm out.bin
check include_too_large 'Fatal Error: cannot read `big.asm`: file is larger than 256 MiB' include_big.asm out.bin
check incbin_too_large 'Fatal Error: cannot read `big.bin`: file is larger than 16 MiB' incbin_big.asm out.bin
check test_data_fifo 'Error [E1004]: file not found: `fifo: not a regular file`
test_fifo.asm:4:2
 init_mem addr=$9000, length=4, file="fifo"
 ^' --test test_fifo.asm

[ -e out.bin ] && { echo "FAIL an output file was written"; failures=$((failures + 1)); }

# An output that names a pipe (as /dev/null or /dev/stdout would) is written into it, and the
# pipe stays a pipe: a file renamed over it would take its place.
printf ' org $8000\n nop\n' >ok.asm
mkfifo out_fifo
timeout 10 cat out_fifo >from_fifo &
reader=$!
timeout 10 "$morvane" --nologo ok.asm out_fifo >fifo_run.out 2>&1
status=$?
wait "$reader"
if [ "$status" != 0 ] || [ ! -p out_fifo ] || [ "$(od -An -tx1 from_fifo | tr -d ' ')" != 00 ]; then
  echo "FAIL output_fifo: status $status; the pipe must stay a pipe and carry the one byte"
  failures=$((failures + 1))
fi
[ "$failures" = 0 ] && echo "all special-file cases passed"
exit "$failures"
