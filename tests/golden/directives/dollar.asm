; `$` (also written asmpc) is the address of the statement's first byte, in every
; operand of the statement.
        org $8000
        dw $, $ + 1, asmpc  ; expect-bytes: 00 80 01 80 00 80
        db $ & 255, $ >> 8  ; expect-bytes: 06 80
        jr $                ; expect-bytes: 18 FE
        ds 2, $ & 255       ; expect-bytes: 0A 0A
here    = $
        dw here             ; expect-bytes: 0C 80
        align 16
        db $ & $FF          ; expect-bytes: 00 00 10
