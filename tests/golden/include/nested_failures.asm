; An included file whose text cannot be read past some line stops there; the including
; file goes on at its own position. An empty file adds nothing; the settings' definitions
; are visible in every included file; a further statement may follow the file name.
; options: define=VALUE=7
        org $8000
        INCLUDE "include/broken.asm"
        db 1
        ENDIF                   ; expect-error: 8:9: E1027: ENDIF without IF
        INCLUDE "include/empty.asm"
        INCLUDE "include/uses_define.asm" : db 2
        db 3
        INCLUDE "include"       ; expect-error: include:-:-: F0000: cannot read `include`: Is a directory
; expect-error: include/broken.asm:3:13: F1017: unmatched `)`
; expect-bytes: 61 01 07 02 03
