; Names that GLOBAL and KEEP list and that end up undefined are reported by file, then by
; line, each with the line of its own statement.
    org $8000
    GLOBAL zeta
    INCLUDE "lib.asm"
    GLOBAL alpha
    KEEP omega
    GLOBAL here
here:
    ret
    GLOBAL mid
    KEEP beta
