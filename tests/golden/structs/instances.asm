; STRUCT instances: one value per member, a label per member under the instance's label,
; range warnings of the member values, and the errors of a bad value list.
        org $8000
        STRUCT Rec
b       BYTE
w       WORD
s       DS 4
        ENDS
inst    Rec 1, $1234, 7         ; expect-bytes: 01 34 12 07 07 07 07
        dw inst.b, inst.w, inst.s ; expect-bytes: 00 80 01 80 03 80
; A block member filled from an expression that is known only later.
late    Rec 2, 3, fill          ; expect-bytes: 02 03 00 AA AA AA AA
fill    = $AA
; A byte member given 300 warns and writes its low byte; a word member truncates.
wide    Rec 300, $12345, 0      ; expect-bytes: 2C 45 23 00 00 00 00
; expect-warning: 15:13: W1009: value 300 out of range
; expect-warning: 15:18: W1012: value 74565 truncated to 16 bits ($2345)
; A missing value, or two values run together, fail the statement and write nothing.
short   Rec 1, 2                ; expect-error: 19:16: E1005: syntax error
nocomma Rec 1 2, 3              ; expect-error: 20:15: E1021: invalid expression
; Values beyond the last member are dropped with a warning.
extra   Rec 5, 6, 7, 8          ; expect-bytes: 05 06 00 07 07 07 07
; expect-warning: 22:20: W1025: extra characters at end of line: `, 8`
; Nested STRUCTs: the spliced members are members of the instance too.
        STRUCT Point
x       BYTE
y       BYTE
        ENDS
        STRUCT Spr
pos     Point
id      BYTE
        ENDS
spr1    Spr 10, 20, 30          ; expect-bytes: 0A 14 1E
        db spr1.pos.y - spr1, spr1.id - spr1 ; expect-bytes: 01 02
; A member label defined twice at another address fails.
        Point 1, 2              ; expect-bytes: 01 02
        Point 3, 4
; expect-error: 37:9: E1013: `.x` is already defined
; An instance at global scope inside a MODULE.
        MODULE m
        STRUCT Pt
x       BYTE
        ENDS
        ENDMODULE
at      @m.Pt 9                 ; expect-bytes: 09
; A block member too large for the address space is refused at the instance.
        STRUCT Huge
big     DS 70000
        ENDS
        Huge 0
; expect-error: 50:9: E1121: block size 70000 out of range 0..65536
