; The brace form: `IF x {` ... `}` closes a level, `} ELSE {` switches it, and brace
; levels nested in a false branch close in the right order.
        org $8000
        IF 1 {
        db 1
        } ELSE {
        db $E1
        }
        IF 0 {
        db $E2
        } else {
        db 2
        }
        IF 0 {
          IF 1 {
          db $E3
          } ELSE {
          db $E4
          }
          IFDEF whatever {
          db $E5
          }
        db $E6
        } ELSE {
          IF 1 {
          db 3
          }
        db 4
        }
; A level opened with a brace may still end with ENDIF, and an ELSE without a brace
; makes the level an ENDIF one.
        IF 1 {
        db 5
        ENDIF
        IF 0 {
        db $E7
        ELSE
        db 6
        ENDIF
; The ENDIF form inside a brace level and a brace level inside the ENDIF form.
        IF 1 {
          IF 0
          db $E8
          ENDIF
        db 7
        }
        IF 0
          IF 1 {
          db $E9
          }
        ELSE
        db 8
        ENDIF
; expect-bytes: 01 02 03 04 05 06 07 08
