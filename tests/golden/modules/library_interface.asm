; A library with an INTERFACE keeps its other names private to code outside it; code
; inside may use them, and an `@` reference bypasses the interface.
    org $8000
    call maths.sin
    call maths.cos
    call @maths.cos
    LIBRARY maths
    INTERFACE
    sin, table
    ENDINTERFACE
sin:
    call cos
    ret
cos:
    ret
    INTERFACE
    LIBRARY other
    ENDINTERFACE
; expect-bytes: CD 09 80 CD 00 00 CD 0D 80 CD 0D 80 C9 C9
; expect-error: 5:10: E1101: `cos` is private to library `maths`
; expect-error: 9:1: E1100: INTERFACE of library `maths` lists undefined symbol `table`
; expect-error: 16:5: E1098: duplicate INTERFACE in library `maths`
; expect-error: 17:5: E1095: `!library` must be at the top level of its file
; expect-error: 18:5: E1099: ENDINTERFACE without INTERFACE
