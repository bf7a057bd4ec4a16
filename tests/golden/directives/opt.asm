; OPT (also #pragma) changes settings from its line on.
        org $8000
        opt z80n on
        nextreg 7, 2        ; expect-bytes: ED 91 07 02
        #pragma z80n off
        nextreg 7, 2        ; expect-error: 6:9: E1016: Z80N instructions are not enabled
        OPT !device zxnext  ; selecting the Next turns the Z80N instructions on
        swapnib             ; expect-bytes: ED 23
        opt maxcodesize 8
        db 1, 2, 3          ; expect-bytes: 01 02
; expect-error: 10:18: E1036: code size limit exceeded
