; On the Next, BANK maps a 16K bank as two 8K pages and PAGE maps one 8K page into a slot.
; options: device=zxnext
        org $8000
        bank 20                 ; pages 40 and 41 in slots 6 and 7; the location stays
        nop
        !static_assert $ == $8001
        bank 20, 2              ; also in slots 2 and 3, from $4000
        db 1
        !static_assert $ == $4001
        bank 21, 3              ; slots 2 and 3 again, from $6000 (the upper half)
        db 2
        page 224, 0             ; the last of the 256 pages is fine too
        db 3
        page ?, 4               ; slot 4 has no fixed page: nothing mapped, nothing moved
        db 4
        !static_assert $ == $0002
        slot 41, 7
        db 5
        !static_assert $ == $E001
; expect-bank: 2 0000: 00
; expect-bank: 20 0000: 01
; expect-bank: 21 2000: 02
; expect-bank: 112 0000: 03 04
; expect-page: 41 0000: 05
