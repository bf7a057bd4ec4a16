; IF/ELSE/ENDIF in the ENDIF form: the branch taken, any value but 0 is true, nests
; inside skipped code are neither evaluated nor switched, IFDEF/IFNDEF test constants.
        org $8000
        IF 1
        db 1
        ELSE
        db 2
        ENDIF
        if 0
        db 3
        else
        db 4
        endif
        IF 256                  ; only 0 is false
        db 5
        ENDIF
        IF 2 > 1 && 3 == 3
        db 6
        ENDIF
; A nested IF in a false branch is not evaluated (its name is unknown) and its ELSE
; does not switch anything: only the outer ELSE branch is assembled.
        IF 0
          IF not_defined_anywhere
          db $E1
          ELSE
          db $E2
          ENDIF
        ELSE
          IF 1
          db 7
          ELSE
          db $E3
          ENDIF
        ENDIF
; A true IF inside a false one stays skipped.
        IF 0
          IF 1
          db $E4
          ENDIF
        ENDIF
known = 5
        IFDEF known
        db 8
        ENDIF
        IFNDEF known
        db $E5
        ELSE
        db 9
        ENDIF
        IFNDEF unknown
        db 10
        ENDIF
        #ifdef unknown
        db $E6
        #else
        db 11
        #endif
        #if known - 5
        db $E7
        #endif
; A condition that reads a label defined above.
here:   IF here == $8009
        db 12
        ENDIF
; expect-bytes: 01 04 05 06 07 08 09 0A 0B 0C
