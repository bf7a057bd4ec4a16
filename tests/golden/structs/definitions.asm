; STRUCT members and their offset constants, sizes for sizeof, spliced STRUCT-typed
; members, several members on one line, the brace form, and ENUM values with start and step.
        org $8000
        STRUCT Point
x       BYTE
y       BYTE
        ENDS
        STRUCT Sprite
pos     Point
attr    WORD
len.w
flags.DEFB
buf     DS 3
        ENDS
        db Point.x, Point.y, sizeof(Point)              ; expect-bytes: 00 01 02
        db Sprite.pos, Sprite.pos.x, Sprite.pos.y       ; expect-bytes: 00 00 01
        db Sprite.attr, Sprite.len, Sprite.flags        ; expect-bytes: 02 04 06
        db Sprite.buf, sizeof(Sprite)                   ; expect-bytes: 07 0A
; Two members on one line; END also closes the block.
        STRUCT Pair
a DB b DW
        END
        db Pair.a, Pair.b, sizeof(Pair)                 ; expect-bytes: 00 01 03
; A spliced member followed by a further member on the same line.
        STRUCT Seg
from Point to Point
        ENDS
        db Seg.to, Seg.to.y, sizeof(Seg)             ; expect-bytes: 02 03 04
; The brace form closes with `}`.
        STRUCT Box {
w       byte
h       word
        }
        db Box.h, sizeof(Box)                           ; expect-bytes: 01 03
; ENUM: the start and step, a member given its own value, and the default 0 and 1.
        ENUM colour 10, 2
red
green
blue = 100
cyan
        ENDE
        db colour.red, colour.green, colour.blue, colour.cyan   ; expect-bytes: 0A 0C 64 66
        ENUM plain
zero
one
        END
        ENUM stepped, 5
s0
s1 equ 1
s2
        ENDE
        db plain.zero, plain.one, stepped.s0, stepped.s1, stepped.s2 ; expect-bytes: 00 01 00 01 06
; A negative step counts down; the member names may be reserved words.
        ENUM down 3, -1
ld
hl
        ENDE
        db down.ld, down.hl                             ; expect-bytes: 03 02
; Inside a MODULE the names are qualified with the module path. The body is placed after
; the main code, so the line after ENDMODULE comes first in the image.
; expect-bytes: 01 02
        MODULE gfx
        STRUCT Cell
ch      BYTE
ink     BYTE
        ENDS
        db Cell.ink, sizeof(Cell)                       ; expect-bytes: 01 02
        ENDMODULE
        db gfx.Cell.ink, sizeof(gfx.Cell)
