; REP in its one-line and block forms.
        org $8000
        rep 3, nop              ; expect-bytes: 00 00 00
        rep 2, ld a, 1          ; expect-bytes: 3E 01 3E 01
        rep 2
        inc a
        dec b
        endr                    ; expect-bytes: 3C 05 3C 05
        rep 2 {
        ldi
        }                       ; expect-bytes: ED A0 ED A0
        rep 1
        scf
        end                     ; expect-bytes: 37
        ; A count of 0 assembles nothing, and the body is still not assembled.
        rep 0
        halt
        endr
        rep 0, halt
count = 2
        rep count * 2, cpl      ; expect-bytes: 2F 2F 2F 2F
        ; The largest count, over an empty block.
        rep 65536
        endr
