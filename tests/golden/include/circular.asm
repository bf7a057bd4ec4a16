; A file that includes itself, under its own name or another spelling, is refused with
; the chain of files; assembly goes on after the refused INCLUDE.
        org $8000
        INCLUDE "include/self.asm"
        INCLUDE "include/back.asm"
        db 1
; expect-error: include/self.asm:2:17: E1024: circular include: include/self.asm -> include/./self.asm
; expect-error: include/back.asm:2:17: E1024: circular include: circular.asm -> include/back.asm -> include/../circular.asm
; expect-bytes: 31 32 41 01
