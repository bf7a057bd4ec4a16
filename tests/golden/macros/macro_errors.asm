; MACRO line errors, argument errors and errors inside an expansion.
        org $8000
        macro
        nop
        endm
        macro ld
        nop
        endm
        macro m1, a
        nop
        endm
        macro m2 x y
        nop
        endm
        macro m3 x,
        ld a, x
        endm
        m3 4
        macro m3
        nop
        endm
limit = 3
        macro limit
        endm
        macro none
        nop
        macro inner
        nop
        endm
        none 1
        macro two x, y
        db x, y
        endm
        two 1, 2
        two 1, 2, 3
        two "x", 2
        two af, 2
        endm
        ; An error in an expanded line points at the body line that failed.
        macro bad v
        nop
        ld a, v
        nop
        endm
        bad undefined_name
        bad 7
        @bad 8
        @nothing_here
        fine:
        mve
        nonf
; What the file gives:
; expect-bytes: 3E 04 01 02 00 3E 00 00 00 3E 07 00 00 3E 08 00
; expect-error: 3:9: E1029: expected a macro name, found `nothing`
; expect-error: 6:15: E1060: `ld` is a reserved word and cannot be a macro name
; expect-error: 9:17: E1031: expected a parameter name, found `,`
; expect-error: 12:20: E1030: expected `,`
; expect-error: 19:15: E1035: macro `m3` is already defined
; expect-error: 23:15: E1035: macro `limit` is already defined
; expect-error: 27:9: E1032: nested MACRO definition
; expect-error: 30:9: E1033: macro `none` takes 0 parameters, but 1 were given
; expect-error: 35:9: E1033: macro `two` takes 2 parameters, but 3 were given
; expect-error: 36:13: E1021: invalid expression
; expect-error: 37:13: E1021: invalid expression
; expect-error: 38:9: E1026: ENDM without MACRO
; expect-error: 48:9: E1005: syntax error: unknown macro or STRUCT `@nothing_here` at global scope
; expect-error: 49:9: E1093: unknown instruction, directive or macro `fine`
; expect-error: 50:9: E1093: unknown instruction, directive or macro `mve`
; expect-error: 51:9: E1093: unknown instruction, directive or macro `nonf`
; expect-error: 42:15: E1003: undefined symbol `undefined_name`
