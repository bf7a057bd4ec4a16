; Every failing statement is reported at its line and column, and assembly goes on
; with the next line; warnings do not stop a statement.
        org $8000
        ld a, undefined_name
        nop
value = later
later:  nop
dup:    nop
dup:    nop
        jmp 5
start:
        , 5
        ld a, 300
        }
        !bogus 1, 2
        nop nop
        nop 5
; expect-bytes: 3E 00 00 00 00 3E 2C 00 00 00
; expect-error: 4:15: E1003: undefined symbol `undefined_name`
; expect-error: 6:9: E1003: undefined symbol `later`
; expect-error: 9:1: E1013: `dup:` is already defined
; expect-error: 10:9: E1093: unknown instruction, directive or macro `jmp`
; expect-error: 12:9: E1005: syntax error
; expect-warning: 13:15: W1011: value 300 truncated to 8 bits ($2C)
; expect-error: 14:9: E1220: unmatched `}`
; expect-warning: 15:9: W1050: unknown directive `!bogus`
; expect-error: 17:13: E1005: syntax error
