; A `!virtual` block opened in an included file must be closed in that file.
        org $8000
        INCLUDE "include/open_virtual.asm"
        !endvirtual
        db 1
; expect-error: 3:17: E1074: unterminated `!virtual` block at $9000
; expect-bytes: 71 72 01
