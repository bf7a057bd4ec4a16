    org $8000
    GLOBAL main
    GLOBAL table
main:
    call util.used
    ld hl, table
    ret
table:
    dw main
    MODULE util
used:
    ret
    ENDMODULE
    MODULE dead
fn: ret
    ENDMODULE
