; IFDEF tests constants only: a macro name warns and counts as not defined.
        org $8000
        MACRO twice
        db 2, 2
        ENDM
        IFDEF twice
        db $E1
        ELSE
        db 1
        ENDIF
        IFNDEF twice
        db 3
        ENDIF
; expect-warning: 6:15: W1079: `ifdef` cannot test macro `twice`
; expect-warning: 11:16: W1079: `ifdef` cannot test macro `twice`
; expect-bytes: 01 03
