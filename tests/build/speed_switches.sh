#!/bin/sh
# The assembly's switchable shortcuts give the same bytes switched on and off: bank arrays in
# mapped zero pages (MORVANE_BANK_PAGES=on; off unless asked for), no relocation form for plain-number operands
# (MORVANE_RELOC_SHORTCUT), the relocation of a lone-name operand read straight from the name
# (MORVANE_LONE_NAME_RELOC), the object's names sorted by their first eight bytes first
# (MORVANE_NAME_SORT_KEYS), the labels' definition sites and sections read from the assembly's
# columns by number (MORVANE_OBJECT_DIRECT_SITES), the object's symbols, GLOBAL flags, scope
# records and relocation targets read by number (MORVANE_OBJECT_BY_NUMBER), an emit pass that
# writes again only the statements whose bytes can change (MORVANE_SETTLED_SKIP) and an
# object's relocation records of settled statements gathered by the first pass
# (MORVANE_SETTLED_RELOCS), expressions over EXTERN names among them
# (MORVANE_SETTLED_EXPRESSIONS), the relocation of an expression of one EXTERN name and one
# number read from its three tokens (MORVANE_LEAF_EXPRESSION_RELOC), the first pass's room for
# an object's relocation and line records made from the source's size (MORVANE_RECORD_ROOM) and the standard streams
# set up when first written to
# (MORVANE_LAZY_STREAMS), the last near-name suggestion kept for the next pass's report of the same
# undefined name (MORVANE_NEAR_NAME_MEMO), on a NEX image
# over several banks, on objects with numbers, labels (module and local ones too) and EXTERN
# names in their operands, relative jumps within and across sections and to EXTERN names, and
# an EXTERN name also defined as a label, and on every golden source (output, SLD file and
# diagnostics). Where strace runs, the bank reservation is seen mapped when on and not when off.
# Usage: speed_switches.sh path/to/morvane
set -u
morvane=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
goldens=$(cd "$(dirname "$0")/../golden" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
# expect_line LOG PATTERN WHAT: the log holds a line that matches, else WHAT is a failure.
expect_line() { grep -q "$2" "$1" || { echo "FAIL: $3"; failures=$((failures + 1)); }; }

awk 'BEGIN { print "!device zxnext"; for (p = 16; p < 20; p++) { printf " page %d, 2\n", p;
  for (i = 0; i < 300; i++) printf "p%d_%d: ld a,%d\n jr p%d_%d\n ld hl,p%d_%d+2\n", p, i, i % 256, p, i, p, (i * 7) % 300 } }' >paged.asm
awk 'BEGIN { print " EXTERN far"; print " GLOBAL l0"; for (i = 0; i < 200; i++)
  printf "l%d: ld bc,%d\n call far\n jr l%d\n ld a,l%d & 255\n dw far+%d, l%d, %d, near\n jp near\n", i, i * 3, i, i, i, i, i;
  print "near equ l7+2"; print " MODULE m"; print "ml: ld hl,ml"; print ".lp: jr .lp"; print " dw .lp, @l1";
  print " ENDMODULE" }' >obj.asm
awk 'BEGIN { print " EXTERN far"; print " EXTERN twice"; print " SECTION one";
  for (i = 0; i < 40; i++) printf "a%d: jr a%d\n ld a,far\n djnz far\n ld hl,a%d\n ld a,a%d\n dw far, a%d\n call twice\n", i, i, i, i % 3, i;
  for (i = 0; i < 10; i++) printf " ld a,far & 0xff\n ld a,far >> 8\n ld hl,far+%d\n dw far-1, far+%d\n ld a,(far+%d)\n", i, i, i;
  for (i = 0; i < 4; i++) printf " ld a,far+%d\n ld a,%d+far\n ld a,far-%d\n dw %d+far\n db far & 255, far>>8\n", i, i, i, i;
  print " ld a,far - far";
  print " SECTION two";
  for (i = 0; i < 40; i++) printf "b%d: jr a%d\n jr b%d\n ld de,a%d\n ld a,b%d\n jp far\n", i, i % 4, i, i, i % 2;
  print "twice: ret" }' >sections.asm

for variant in on off; do
  settings=""
  [ "$variant" = off ] &&
    settings="MORVANE_BANK_PAGES=on MORVANE_RELOC_SHORTCUT=off MORVANE_LONE_NAME_RELOC=off MORVANE_NAME_SORT_KEYS=off MORVANE_OBJECT_DIRECT_SITES=off MORVANE_OBJECT_BY_NUMBER=off MORVANE_SETTLED_SKIP=off MORVANE_SETTLED_RELOCS=off MORVANE_SETTLED_EXPRESSIONS=off MORVANE_LEAF_EXPRESSION_RELOC=off MORVANE_RECORD_ROOM=off MORVANE_LAZY_STREAMS=off"
  # shellcheck disable=SC2086
  env $settings "$morvane" --nologo paged.asm "paged_$variant.nex" >/dev/null 2>&1 ||
    { echo "FAIL $variant: paged.asm did not assemble"; failures=$((failures + 1)); }
  # shellcheck disable=SC2086
  env $settings "$morvane" --nologo -f obj obj.asm "obj_$variant.o" >/dev/null 2>&1 ||
    { echo "FAIL $variant: obj.asm did not assemble"; failures=$((failures + 1)); }
  # shellcheck disable=SC2086
  env $settings "$morvane" --nologo -vv -f obj sections.asm "sections_$variant.o" >"sections_$variant.log" 2>&1 ||
    { echo "FAIL $variant: sections.asm did not assemble"; failures=$((failures + 1)); }
done
# The object whose code comes section by section keeps its settled statements, with the
# records the first pass gathered; EXTERN `twice` is also a label, so every statement is
# written again there, and switched off every one is.
for variant in on off expr leaf; do
  sed 's/^ EXTERN twice$//' sections.asm >single.asm
  case "$variant" in
    off) settings="MORVANE_SETTLED_RELOCS=off" ;;
    expr) settings="MORVANE_SETTLED_EXPRESSIONS=off" ;;
    leaf) settings="MORVANE_LEAF_EXPRESSION_RELOC=off" ;;
    *) settings="" ;;
  esac
  # shellcheck disable=SC2086
  env $settings "$morvane" --nologo -vv -f obj single.asm "single_$variant.o" >"single_$variant.log" 2>&1 ||
    { echo "FAIL $variant: single.asm did not assemble"; failures=$((failures + 1)); }
done
expect_line single_on.log 'kept from the first pass with [1-9][0-9]* relocation records' "the object's settled statements were written again"
expect_line sections_on.log 'first pass: room for [1-9][0-9]* relocation and line records' "the first pass made no room for an object's records"
grep -q 'first pass: room for' sections_off.log && { echo "FAIL: MORVANE_RECORD_ROOM=off made room"; failures=$((failures + 1)); }
expect_line single_off.log 'all [0-9]* statements written again (relocations are recorded)' "MORVANE_SETTLED_RELOCS=off kept statements"
expect_line single_on.log 'expressions over EXTERN names kept from the first pass' "the statements with expressions over EXTERN names were not kept"
written_on=$(sed -n 's/.*emit pass: \([0-9]*\) of .*/\1/p' single_on.log | head -n 1)
written_expr=$(sed -n 's/.*emit pass: \([0-9]*\) of .*/\1/p' single_expr.log | head -n 1)
[ -n "$written_on" ] && [ -n "$written_expr" ] && [ "$written_on" -lt "$written_expr" ] ||
  { echo "FAIL: MORVANE_SETTLED_EXPRESSIONS=off did not write the expressions again ($written_on, $written_expr)"
    failures=$((failures + 1)); }
grep -q 'expressions over EXTERN names kept' single_expr.log &&
  { echo "FAIL: MORVANE_SETTLED_EXPRESSIONS=off still says it keeps them"; failures=$((failures + 1)); }
[ "$(grep -c 'emit pass: [0-9]* of ' single_expr.log)" = 1 ] ||
  { echo "FAIL: MORVANE_SETTLED_EXPRESSIONS=off: the emit pass is summed up more than once"; failures=$((failures + 1)); }
expect_line sections_on.log 'read by number (MORVANE_OBJECT_BY_NUMBER=off' "the object's symbols were not read by number"
expect_line sections_on.log 'standard streams set up when first written to' "-vv does not say the standard streams wait for their first use"
expect_line sections_off.log 'standard streams set up at start (MORVANE_LAZY_STREAMS=off)' "MORVANE_LAZY_STREAMS=off did not set the standard streams up at start"
expect_line sections_on.log 'written again (an EXTERN name is also defined)' "an EXTERN name defined as a label did not write every statement again"
expect_line single_on.log 'emit pass: [1-9][0-9]* relocations of an EXTERN name and a number read from their three tokens' "no expression's relocation was read from its tokens"
grep -q 'read from their three tokens' single_leaf.log &&
  { echo "FAIL: MORVANE_LEAF_EXPRESSION_RELOC=off still reads relocations from the tokens"; failures=$((failures + 1)); }
cmp -s single_on.o single_leaf.o ||
  { echo "FAIL single_on.o: the output differs with MORVANE_LEAF_EXPRESSION_RELOC=off"; failures=$((failures + 1)); }
cmp -s single_on.o single_expr.o ||
  { echo "FAIL single_on.o: the output differs with MORVANE_SETTLED_EXPRESSIONS=off"; failures=$((failures + 1)); }
for out in paged_on.nex obj_on.o sections_on.o single_on.o; do
  other=$(echo "$out" | sed 's/_on/_off/')
  if [ ! -s "$out" ] || ! cmp -s "$out" "$other"; then
    echo "FAIL $out: the outputs differ or are empty"
    failures=$((failures + 1))
  fi
done

# Every golden source with the options its first lines name, its outputs and diagnostics
# (standard output and error in one file, in the order written) compared between the emit pass
# that keeps settled statements and the one that writes all, and between standard streams set
# up when first written to and at start.
for source in $(cd "$goldens" && find . -name '*.asm' | sort); do
  options=$(sed -n 's/^; options: //p' "$goldens/$source" | head -n 1)
  args="" format=bin
  for option in $options; do
    case "$option" in
      device=*) args="$args -d ${option#device=}" ;;
      include=*) args="$args -I ${option#include=}" ;;
      define=*) args="$args -D ${option#define=}" ;;
      format=*) format=${option#format=}; args="$args -f $format" ;;
      gc-modules | gc-libraries) args="$args --$option" ;;
      cspect) args="$args -c" ;;
    esac
  done
  [ "$format" = obj ] || args="$args --sld $work/golden.sld"
  for variant in on off; do
    rm -f golden.out golden.sld
    # shellcheck disable=SC2086
    (cd "$(dirname "$goldens/$source")" && env MORVANE_SETTLED_SKIP=$variant MORVANE_LAZY_STREAMS=$variant MORVANE_NEAR_NAME_MEMO=$variant "$morvane" --nologo --color never $args \
      "$goldens/$source" "$work/golden.out" >"$work/golden.log" 2>&1)
    cat golden.log golden.out golden.sld >"golden_$variant" 2>/dev/null
  done
  if ! cmp -s golden_on golden_off; then
    echo "FAIL $source: the output or diagnostics differ with MORVANE_SETTLED_SKIP=off MORVANE_LAZY_STREAMS=off MORVANE_NEAR_NAME_MEMO=off"
    failures=$((failures + 1))
  fi
done

# Names undefined in every pass, near defined ones in and out of a module: the same messages
# and suggestions whether the last suggestion is kept from pass to pass or not.
printf 'start: nop\n MODULE m\nstrap: jr strat\n jp strat\n jp @strta\n ENDMODULE\n jp starr\n jp strat\n' >near.asm
for variant in on off; do
  env MORVANE_NEAR_NAME_MEMO=$variant "$morvane" --nologo --color never near.asm near.bin >"near_$variant.log" 2>&1
done
cmp -s near_on.log near_off.log ||
  { echo "FAIL near.asm: the diagnostics differ with MORVANE_NEAR_NAME_MEMO=off"; failures=$((failures + 1)); }
expect_line near_on.log 'did you mean `strap`' "near.asm: no near-name suggestion in the module"
expect_line near_on.log 'did you mean `start`' "near.asm: no near-name suggestion outside the module"

# The reservation: 256 banks of 16 KiB, one mapping per image, only when asked for.
if command -v strace >/dev/null 2>&1 && strace -o /dev/null true >/dev/null 2>&1; then
  MORVANE_BANK_PAGES=on strace -f -qq -e trace=mmap -o on.trace "$morvane" --nologo paged.asm t.nex \
    >/dev/null 2>&1
  strace -f -qq -e trace=mmap -o off.trace "$morvane" --nologo paged.asm t.nex >/dev/null 2>&1
  grep -q '4194304' on.trace || { echo "FAIL: no bank reservation mapped with MORVANE_BANK_PAGES=on"; failures=$((failures + 1)); }
  grep -q '4194304' off.trace && { echo "FAIL: a bank reservation mapped by default"; failures=$((failures + 1)); }
fi
[ "$failures" = 0 ] || exit 1
echo "speed switches: same bytes on and off"
