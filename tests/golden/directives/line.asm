; LINE renumbers the lines that diagnostics report: the line after it is the given
; number, later lines count on from there.
        org $8000
        db 1                ; expect-bytes: 01
        line 100, "game.asm"
        db 300              ; expect-warning: 100:12: W1009: value 300 out of range
        nop                 ; expect-bytes: 2C 00
        dh 5                ; expect-error: 102:12: E1022: invalid hex string ``
; Numbers past 32 bits stay whole, also for errors that only the second pass finds.
        line 5000000000, "game.asm"
        jr $+200            ; expect-bytes: 18
                            ; expect-error: 5000000000:14: E1009: value 198 out of range
