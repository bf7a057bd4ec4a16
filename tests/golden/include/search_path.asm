; INCLUDE looks next to the including file first, then in each include directory in order.
; options: include=include/dir1 include=include/dir2
        org $8000
        db 1
        INCLUDE "include/nest.asm"
        db 2
        include "second.inc"
        INCLUDE "no_such_file.asm"      ; expect-error: 8:18: E1004: file not found: `no_such_file.asm`
        db 3
; expect-bytes: 01 11 22 02 22 03
