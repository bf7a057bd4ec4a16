    org $8000
main:
    call lib.used
    ret
    MODULE mod
spare:
    db 1
    ENDMODULE
    LIBRARY lib
used:
    call helper
    ret
helper:
    ret
gone:
    db 2, 3
