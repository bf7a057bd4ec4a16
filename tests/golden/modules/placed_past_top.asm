; A body placed behind main code that reaches the top of memory is reported, not wrapped.
    org $fffe
    MODULE m
body:
    ld a, 1
    ENDMODULE
    ld b, 2
; expect-bytes: 06 02
; expect-error: 4:1: E1001: address overflow: PC past $FFFF
; expect-error: 7:11: E1036: code size limit exceeded
; expect-warning: 7:11: W1001: address overflow: PC past $FFFF
