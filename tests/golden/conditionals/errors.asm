; Conditional errors: each leaves the stack so that the rest still balances.
        org $8000
        ENDIF                   ; expect-error: 3:9: E1027: ENDIF without IF
        ELSE                    ; expect-error: 4:9: E1028: ELSE without IF
        IF 1
        db 1
        ELSE
        db $E1
        ELSE                    ; expect-error: 9:9: E1113: second ELSE for one IF
        db $E2
        ENDIF
; A name defined further down: the whole level is skipped, its ELSE branch too.
        IF later                ; expect-error: 13:12: E1003: undefined symbol `later`
        db $E3
        ELSE
        db $E4
        ENDIF
later:
        IF 1 2 ';'              ; expect-error: 19:16: E1147: invalid IF condition `1 2 ';'`
        db $E5
        ELSE
        db $E6
        ENDIF
        IF                      ; expect-error: 24:9: E1021: invalid expression
        db $E7
        ENDIF
        IF 1 +                  ; expect-error: 27:14: E1147: invalid IF condition `1 +`
        db $E8
        ENDIF
        IFDEF 5                 ; expect-error: 30:9: E1006: invalid constant definition
        db 2
        IFDEF                   ; expect-error: 32:9: E1006: invalid constant definition
        }                       ; expect-error: 33:9: E1220: unmatched `}`
        db 3
        IF 1 {
        db 4
; expect-error: 38:12: E1074: unterminated IF
; expect-bytes: 01 02 03 04
