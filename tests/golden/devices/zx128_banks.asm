; On a 128K machine BANK maps a 16K bank at $C000 and moves the location counter there;
; bytes land in the bank, whatever address they were assembled at.
; options: device=zx128
        org $8000
        nop
        bank 7
top:    ld a, 5
        ret
        bank 3
        db 1, 2
        !static_assert top == $C000 && $ == $C002
        page 3, 7
        db $AA
        !static_assert $ == $E001
; expect-bank: 2 0000: 00
; expect-bank: 7 0000: 3E 05 C9
; expect-bank: 3 0000: 01 02
; expect-bank: 1 2000: AA
; expect-warning: 12:9: W1130: `zx128` has 16K banks, not 8K pages
