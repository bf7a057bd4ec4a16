; --gc-modules removes the MODULE code that nothing reaches: references, fall-through,
; KEEP and GLOBAL keep code; a jump into a local label keeps its global label's code.
; options: gc-modules
    org $8000
main:
    call used.entry
    jp used.loop.again
    MODULE used
entry:
    jr next
next:                       ; reached by reference
    nop
falls:                      ; reached by falling through from next
    ret
unused:
    ld a, 1
    ret
kept:
    ret
loop:                       ; reached only through its local label

    ld b, 3
.again:
    djnz .again
    ret
    ENDMODULE
    MODULE dead
fn: ld b, 2
    ret
    ENDMODULE
    MODULE pinned
p1: halt
    ENDMODULE
    KEEP used.kept
    GLOBAL pinned.p1
; main, then used.entry, next, falls, kept, loop and pinned.p1
; expect-bytes: CD 06 80 C3 0D 80 18 00 00 C9 C9 06 03 10 FE C9 76
