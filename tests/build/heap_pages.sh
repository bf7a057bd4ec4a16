#!/bin/sh
# The heap's large pages: asked for at start (seen as the madvise call that marks the heap),
# not when MORVANE_HEAP_PAGES=off, and the same output bytes either way on a source large
# enough to reach the large pages. The small-page part below them is faulted in by one request,
# not when MORVANE_HEAP_PREFAULT=off. The language server never takes the command line's set-up:
# it marks its own kept heap once at start, and not at all when MORVANE_LSP_HEAP=off.
# Usage: heap_pages.sh path/to/morvane    (exit 77: strace cannot trace here)
. "$(cd "$(dirname "$0")" && pwd)/traced_work.sh"

# About 4 MB of heap: labels with jumps between them.
awk 'BEGIN { print " org $4000"; for (i = 0; i < 4000; i++) {
  printf "l%d:\n ld a,(ix+%d)\n jr l%d\n call l%d\n ld hl,%d\n", i, i % 100, (i > 0 ? i - 1 : 0), (i * 7) % 4000, i } }' >big.asm

# check NAME EXPECTED_CALLS [VAR=VALUE] -- ARGUMENTS...: the number of MADV_HUGEPAGE calls
# (of heap MADV_POPULATE_WRITE calls, 512 KiB, when $request says so).
request=MADV_HUGEPAGE
check() {
  name=$1
  expected=$2
  shift 2
  settings=""
  while [ "$1" != "--" ]; do
    settings="$settings $1"
    shift
  done
  shift
  # shellcheck disable=SC2086
  env $settings strace -f -qq -e trace=madvise -o "$name.trace" "$morvane" --nologo "$@" \
    </dev/null >"$name.out" 2>&1
  if [ "$request" = MADV_HUGEPAGE ]; then
    calls=$(grep -c MADV_HUGEPAGE "$name.trace")
  else
    calls=$(grep -c "524288, MADV_POPULATE_WRITE" "$name.trace")
  fi
  if [ "$calls" != "$expected" ]; then
    echo "FAIL $name: $calls $request calls, expected $expected"
    cat "$name.trace"
    failures=$((failures + 1))
  fi
}

check on 1 -- big.asm on.bin
check off 0 MORVANE_HEAP_PAGES=off -- big.asm off.bin
check lsp 1 -- --lsp
check lsp_late 1 -- big.asm lsp.bin --lsp
check lsp_off 0 MORVANE_LSP_HEAP=off -- --lsp
request=prefault
check prefault_on 1 -- big.asm prefault_on.bin
check prefault_off 0 MORVANE_HEAP_PREFAULT=off -- big.asm prefault_off.bin
check prefault_pages_off 0 MORVANE_HEAP_PAGES=off -- big.asm prefault_pages_off.bin
check prefault_lsp 0 -- --lsp

if [ ! -s on.bin ] || ! cmp -s on.bin off.bin || ! cmp -s on.bin prefault_off.bin; then
  echo "FAIL on/off: the outputs differ or are empty"
  failures=$((failures + 1))
fi
[ "$failures" = 0 ] || exit 1
echo "heap pages: all cases pass"
