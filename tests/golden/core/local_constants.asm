; Constants whose names begin with "." belong to the last global label, as local labels do:
; each label has its own, a use may come before the definition, and the full name reaches them.
        org $8000
first:  ld a, .size         ; expect-bytes: 3E 05
.size   equ 5
.twice  = .size * 2
.more   == .twice + 1
        ld b, .twice        ; expect-bytes: 06 0A
        ld c, .more         ; expect-bytes: 0E 0B
second: ld a, .size         ; expect-bytes: 3E 07
.size   = 7
        ld b, first.size    ; expect-bytes: 06 05
.dup    equ 1
.dup    equ 2               ; expect-error: 14:1: E1013: `.dup` is already defined
        ld hl, gfx.draw.size + second.size * 256 ; expect-bytes: 21 03 07
        ld a, gfx.top       ; expect-bytes: 3E 01
        ld de, gfx.draw.at  ; expect-bytes: 11 14 80
        MODULE gfx
        ld a, .top          ; expect-bytes: 3E 01
.top    equ 1
draw:   ld a, .size         ; expect-bytes: 3E 03
.size   equ 3
.at     = draw
        ld de, .at          ; expect-bytes: 11 14 80
        ENDMODULE
