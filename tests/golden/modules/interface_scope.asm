; INTERFACE belongs at the top level of a library; LIBRARY at the top level of its file.
    INTERFACE
    MODULE m
    LIBRARY lib
    ENDMODULE
    LIBRARY lib
    MODULE sub
    INTERFACE
    ENDMODULE
    INTERFACE {
    alpha, beta
    }
    org $8000
alpha:  nop
; expect-bytes: 00
; expect-error: 2:5: E1097: INTERFACE must be at the top level of a library
; expect-error: 4:5: E1095: `!library` must be at the top level of its file
; expect-error: 8:5: E1097: INTERFACE must be at the top level of a library
; expect-error: 11:1: E1100: INTERFACE of library `lib` lists undefined symbol `beta`
