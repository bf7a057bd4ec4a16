; The labels file lists exported names by file, then by line: the included file's name
; sorts before this one's, and names of one file keep their line order, not their spelling.
        ORG $8000
        GLOBAL zeta
        INCLUDE "inc.asm"
        GLOBAL alpha
        GLOBAL mid
zeta:   nop
alpha:  nop
mid     EQU 7
