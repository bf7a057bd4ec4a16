; Names at the start of a statement: macro calls by column, label flags and @names.
        org $8000
        macro one
        nop
        endm
one                             ; expect-warning: 6:1: W1094: `one` at column 0 defines a label, not a macro call
one:                            ; with a colon: a label, and no warning
start:  one                     ; expect-bytes: 00
lbl     one                     ; expect-bytes: 00
        @one                    ; expect-bytes: 00
        ; Inside a macro body an unknown name is a label whatever its column.
        macro marker
        here_in_macro
        nop
        endm
        marker                  ; expect-bytes: 00
        ld hl, here_in_macro    ; expect-bytes: 21 03 80
