; `#define` makes a one-line macro without parameters; its body keeps the source order.
        org $8000
#define TWICE add a, a
#define NOTHING
        TWICE                   ; expect-bytes: 87
        NOTHING
#define TWICE nop
#define ld 1
#define BAD ld a, nowhere
        BAD                     ; expect-bytes: 3E
; expect-error: 7:9: E1035: macro `TWICE` is already defined
; expect-error: 8:9: E1060: `ld` is a reserved word and cannot be a macro name
; expect-error: 9:19: E1003: undefined symbol `nowhere`
