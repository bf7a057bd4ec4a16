; Directive warnings: the value goes on as the warning says.
        org $18378          ; expect-warning: 2:13: W1010: address $18378 truncated to $8378
        align 100           ; expect-warning: 3:15: W1148: `ALIGN 100` is not a power of two, rounded up to 128
        align 16, 300       ; expect-warning: 4:19: W1011: value 300 truncated to 8 bits ($2C)
        db "€"              ; expect-warning: 5:12: W1038: non-ASCII character in string€
        db 300              ; expect-warning: 6:12: W1009: value 300 out of range
        dw 70000            ; expect-warning: 7:12: W1012: value 70000 truncated to 16 bits ($1170)
        org $8390, 5        ; expect-warning: 8:18: W1025: extra characters at end of line: `, 5`
        db -1               ; expect-warning: 9:13: W1009: value -1 out of range
; The image: eight bytes of padding from $8378, the data at $8380, the last byte at $8390.
; expect-bytes: 00 00 00 00 00 00 00 00 AC 2C 70 11 00 00 00 00
; expect-bytes: 00 00 00 00 00 00 00 00 FF
