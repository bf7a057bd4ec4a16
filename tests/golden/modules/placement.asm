; MODULE bodies are placed behind the main code: code after a body moves down, the
; body's labels move behind it. Nested modules qualify names with the whole path, and a
; braced MODULE closes at its brace.
    org $8000
main:
    call outer.inner.deep
    call outer.mid
    ld hl, outer.inner.deep
    MODULE outer
mid:
    ret
    MODULE inner
deep:
    nop
    ENDMODULE
back:                       ; back in `outer` after one ENDMODULE
    ld a, 2
    ENDMODULE
    MODULE braced {
x:  db 7
    }
tail:
    db $ff
    call braced.x
    dw outer.back
; main: three instructions, then tail's byte, call and word
; expect-bytes: CD 10 80 CD 0F 80 21 10 80 FF CD 13 80 11 80
; outer.mid, outer.inner.deep, outer.back, braced.x
; expect-bytes: C9 00 3E 02 07
