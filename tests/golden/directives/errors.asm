; Failing directives are reported at their line; the statement is dropped and assembly
; goes on with the next line.
        org $8000
        align 0             ; expect-error: 4:15: E1121: block size 0 out of range 0..65536
        align 40000         ; expect-error: 5:15: E1121: block size 40000 out of range 0..65536
        align               ; expect-error: 6:9: E1005: syntax error
        ds 65537            ; expect-error: 7:12: E1121: block size 65537 out of range 0..65536
        rs -1               ; expect-error: 8:13: E1121: block size -1 out of range 0..65536
        db "abc"+1          ; expect-error: 9:12: E1075: `"abc"` is a string and cannot be used as a number
        db "abc" 5          ; expect-error: 10:12: E1021: invalid expression
        dh "0g"             ; expect-error: 11:13: E1022: invalid hex string `0g`
        dh 1234             ; expect-error: 12:12: E1022: invalid hex string ``
        dh "12", 3          ; expect-error: 13:16: E1005: syntax error
        org                 ; expect-error: 14:9: E1021: invalid expression
        line 10             ; expect-error: 15:14: E1005: syntax error
        opt z80n maybe      ; expect-error: 16:18: E1134: invalid value `maybe` for option `z80n`
        opt case_insensitive 5; expect-error: 17:30: E1134: invalid value `5` for option `case-insensitive`
        opt nonsense on     ; expect-error: 18:13: E1020: unknown assembler option `nonsense`
        opt                 ; expect-error: 19:9: E1014: unexpected end of line
        opt format elf      ; expect-error: 20:20: E1135: unknown output format `elf`
        opt maxcodesize later; expect-error: 21:25: E1089: `later` is a label and cannot be used in `!opt`
        include "absent.asm"; expect-error: 22:18: E1004: file not found: `absent.asm`
        db 1                ; expect-bytes: 12 01
later:
