; Local labels of macros and REP blocks get names of their own per expansion and stay
; local: the enclosing routine's own local labels still resolve after them.
        org $8000
        macro wait n
        ld b, n
.loop   djnz .loop
        endm
main:
.outer  wait 2                  ; expect-bytes: 06 02 10 FE
        wait 3                  ; expect-bytes: 06 03 10 FE
        rep 2
.x      jr .x
        endr                    ; expect-bytes: 18 FE 18 FE
        rep 2
.x      djnz .x
        jr .outer
        endr                    ; expect-bytes: 10 FE 18 F0 10 FE 18 EC
        rep 2, .y: jr .y        ; expect-bytes: 18 FE 18 FE
        rep 2, .y: jr .y        ; expect-bytes: 18 FE 18 FE
        jr .outer               ; expect-bytes: 18 E2
        ; A label of the enclosing routine keeps its meaning inside a REP body.
        rep 2, jr .outer        ; expect-bytes: 18 E0 18 DE
        ; A REP block inside a macro: the block's labels are renamed per repetition.
        macro spin
        rep 2
.w      jr .w
        endr
.done   jr .done
        endm
        spin                    ; expect-bytes: 18 FE 18 FE 18 FE
        spin                    ; expect-bytes: 18 FE 18 FE 18 FE
        jr .outer               ; expect-bytes: 18 D0
