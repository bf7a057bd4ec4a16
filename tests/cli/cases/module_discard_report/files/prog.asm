    org $8000
main:
    call util.used
    ret
    MODULE util
used:
    ret
spare:
    ld a, 1
    ret
    ENDMODULE
    MODULE dead
fn: ret
    ENDMODULE
