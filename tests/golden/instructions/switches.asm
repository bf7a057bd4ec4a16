; Without the z80n switch the Z80N forms are refused, except `test`; without cspect the
; emulator instructions are refused. Nothing else on a failing line is assembled.
        test 5                  ; expect-bytes: ED 27 05
        mul d,e
        nextreg 7,a
        mirror a
        bsla de,b
        add hl,a
        add de,label
        add de,@label
        push $1234
        jp (c)
        break
        exit
label:
; expect-error: 4:9: E1016: Z80N instructions are not enabled
; expect-error: 5:9: E1016: Z80N instructions are not enabled
; expect-error: 6:16: E1016: Z80N instructions are not enabled
; expect-error: 7:17: E1016: Z80N instructions are not enabled
; expect-error: 8:16: E1016: Z80N instructions are not enabled
; expect-error: 9:16: E1016: Z80N instructions are not enabled
; expect-error: 10:16: E1008: invalid instruction
; expect-error: 11:14: E1016: Z80N instructions are not enabled
; expect-error: 12:13: E1016: Z80N instructions are not enabled
; expect-error: 13:9: E1019: CSpect pseudo-ops are not enabled
; expect-error: 14:9: E1019: CSpect pseudo-ops are not enabled
; expect-warning: 3:9: W1068: code at $0000 is in ROM on `zx48`
