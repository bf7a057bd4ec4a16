; `!message` prints its text once, with the brace fields of its template filled in.
size    equ 40
        org $8000
start:  nop
        !message "plain text"
        !message "{{braces}} and a lone } stay"
        !message "sum {2+3}, neg {0-7}, empty {}, size {size * 2}, start {start}"
        !message "{ _DEVICE } from {_file}"
        !message "{_target}"
        !message "{(1+2)} nothing for a parenthesised whole"
        !message "{{1}} is {1}"
; expect-bytes: 00
; expect-message: 5:18: M1056: plain text
; expect-message: 6:18: M1056: {braces} and a lone } stay
; expect-message: 7:18: M1056: sum 5, neg -7, empty , size 80, start 32768
; expect-message: 8:18: M1056: zx48 from templates.asm
; expect-warning: 9:18: W1103: `{_target}` is deprecated; use `{_device}`
; expect-message: 9:18: M1056: zx48
; expect-message: 10:18: M1056:  nothing for a parenthesised whole
; expect-message: 11:18: M1056: {1} is 1
