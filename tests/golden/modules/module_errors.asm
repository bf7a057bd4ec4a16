; Scope errors: ENDMODULE with nothing open, a MODULE without a usable name, a quoted
; name, and a MODULE left open at the end of the source.
    ENDMODULE
    MODULE ,
    MODULE "quoted"
q:  nop
    ENDMODULE
    org $8000
    dw quoted.q
    MODULE left_open
; expect-bytes: 02 80 00
; expect-error: 3:5: E1064: ENDMODULE without MODULE
; expect-error: 4:12: E1063: expected a name after module, found `,`
; expect-error: 0:12: E1065: unterminated MODULE `left_open`
