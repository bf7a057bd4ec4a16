; The report names the body's last label before the line that crosses the top.
    org $fffc
    MODULE m
first:
    nop
second:
    nop
    ld a, 1
    ENDMODULE
    ld b, 2
; expect-bytes: 06 02 00 00
; expect-error: 6:1: E1001: address overflow: PC past $FFFF
; expect-error: 10:11: E1036: code size limit exceeded
; expect-warning: 10:11: W1001: address overflow: PC past $FFFF
