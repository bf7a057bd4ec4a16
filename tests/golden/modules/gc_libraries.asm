; --gc-libraries alone sweeps only library code; MODULE code stays.
; options: gc-libraries
    org $8000
    call lib.used
    ret
    MODULE mod
spare:
    db 1
    ENDMODULE
    LIBRARY lib
used:
    ret
gone:
    db 2, 3
; expect-bytes: CD 05 80 C9 01 C9
