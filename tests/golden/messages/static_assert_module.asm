; After placement, an assertion inside a MODULE body sees the address the body was moved to.
        org $8000
        MODULE m
body:   nop
        !static_assert $ == $8003, "in module"
        nop
        ENDMODULE
outer:  nop
        !static_assert $ == $8001
        nop
; expect-bytes: 00 00 00 00
