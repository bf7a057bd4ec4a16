; Every kind of name a labels file exports. Their values are laid out first, by the same
; dump.inc that check.asm runs over the labels file, so the two images must start alike.
        GLOBAL start
        GLOBAL start.loop
        GLOBAL outer.inner
        GLOBAL outer.LIMIT
        GLOBAL SMALL
        GLOBAL ZERO
        GLOBAL LARGEST
        GLOBAL HIGH_BIT
        GLOBAL MINUS_ONE
        GLOBAL MINUS_FIVE
        GLOBAL MINUS_WIDE
        GLOBAL SMALLEST
        GLOBAL TEXT
        GLOBAL EMPTY
SMALL   EQU 12
ZERO    EQU 0
LARGEST EQU $7FFFFFFFFFFFFFFF
HIGH_BIT EQU $4000000000000000 * 2 + $ABCD
MINUS_ONE EQU -1
MINUS_FIVE = -5
MINUS_WIDE EQU -$123456789ABCDEF
SMALLEST EQU -$7FFFFFFFFFFFFFFF - 1
TEXT    EQU "q\"b\\s\n\r\t\0é"
EMPTY   EQU ""
        MODULE outer
LIMIT   = -$8000
        ENDMODULE
        ORG $8000
        INCLUDE "dump.inc"
start:  nop
.loop:  jr .loop
        MODULE outer
inner:  ret
        ENDMODULE
