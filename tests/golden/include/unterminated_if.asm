; IF levels left open in an included file are closed at the end of that file; the
; including file cannot close them, and its own levels are untouched.
        org $8000
        IF 1
        INCLUDE "include/open_ifs.asm"
        db 1
        ENDIF
        ENDIF           ; expect-error: 8:9: E1027: ENDIF without IF
        db 2
; expect-error: include/open_ifs.asm:5:12: E1074: unterminated IF
; expect-error: include/open_ifs.asm:5:12: E1074: unterminated IF
; expect-bytes: 51 01 02
