; Macros in a MODULE are found by their short name inside it and by the qualified name
; outside; a macro body may hold conditionals, decided anew at each expansion.
        org $8000
        macro m1
        nop
        endm
        module k
        macro m1
        halt
        endm
        m1
        endmodule
        m1
        k.m1
        if 1
        macro cm x
        db x
        endm
        endif
        cm 3
        macro cond v
        if v
        db 1
        else
        db 2
        endif
        endm
        cond 0
        cond 1
; The MODULE body is placed after the rest.
; expect-bytes: 00 76 03 02 01 76
