; Macros with parameters, no parameters, the brace form, arguments in parentheses and
; empty arguments.
        org $8000
        macro load value, count
        ld a, value
        ld b, count
        endm
        macro none
        nop
        endm
        macro peek addr {
        ld a, (addr)
        ld a, (addr+2)
        }
        macro maybe x, y,
        db 1 x y
        endm
        load 5, 2               ; expect-bytes: 3E 05 06 02
        none                    ; expect-bytes: 00
        peek table-1            ; expect-bytes: 3A 19 80 3A 1B 80
        maybe , + 2             ; expect-bytes: 03
        maybe + 4,              ; expect-bytes: 05
here:   none                    ; expect-bytes: 00
        ; A parameter inside an index displacement and a word operand.
        macro put offset, val
        ld (ix+offset), 1
        ld hl, val
        endm
        put 3, $1234            ; expect-bytes: DD 36 03 01 21 34 12
        ; A macro calling another.
        macro twice v
        load v, v
        none
        endm
        twice 7                 ; expect-bytes: 3E 07 06 07 00
table:  db 9                    ; expect-bytes: 09
