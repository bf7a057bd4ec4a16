; INTERFACE bodies list the names a library exports; anything else on a body line is an
; error, and the closer may share its line with a statement.
        org $8000
        LIBRARY gfx
        INTERFACE
init, draw
update 5                        ; expect-error: 7:8: E1005: syntax error: expected a name in INTERFACE, found `5`
        ENDINTERFACE nop        ; expect-bytes: 00
init    ret                     ; expect-bytes: C9
draw    ret                     ; expect-bytes: C9
update  ret                     ; expect-bytes: C9
