; Values settled in the first pass by reading a label of a MODULE body are checked again
; once the body is placed: a constant takes the new value with a warning, an IF whose
; truth changed and a count that changed are errors, and a `$` count warns.
    org $8000
    MODULE m
body:
    ds 3
    ds 8 - ($ & 7), $ee
    align 4, $aa            ; ALIGN is worked out again where the body lands
tail:
    db $bb
    ENDMODULE
addr = m.tail
    dw addr
    IF m.body > $8000
    db 1
    ENDIF
    ds m.body - $8000
; expect-bytes: 0C 80 00 00 00 EE EE EE EE EE AA AA BB
; expect-error: 15:17: E1087: IF condition evaluated to 0 before the MODULE body was placed, and is now 1
; expect-error: 18:17: E1236: count evaluated to 0 before the MODULE body was placed, and is now 2
; expect-warning: 8:21: W1073: size computed from `$` at $8003, but the line was placed at $8005
; expect-warning: 13:8: W1086: `addr` evaluated to 32776 before its MODULE body was placed, and is now 32780
