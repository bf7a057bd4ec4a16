; Each wrong operand fails its statement with its own error; the next line goes on.
        add ix,hl
        adc ix,bc
        bit 8,a
        res 3,ixh
        bit 3 b
        sll ixh
        inc af
        pop sp
        ex de,bc
        out (c),(hl)
        jp (ix+2)
        jr po,$
        djnz z,$
        call foo,1
        im 3
        rst 9
        ld (hl),(hl)
        ld iyl,ixh
        ld a,hl
        ld hl,(bc)
        ld (ix+1),(hl)
        ld a,()
        ld a,(iy-129)
        break
        ldix
        sub a,b
        or -1
        nop
; expect-bytes: 97 F6 FF 00
; expect-error: 2:16: E1007: invalid register pair
; expect-error: 3:16: E1008: invalid instruction
; expect-error: 4:13: E1023: bit number 8 out of range 0..7
; expect-error: 5:15: E1039: expected an 8-bit register
; expect-error: 6:13: E1030: expected `,`
; expect-error: 7:13: E1005: syntax error
; expect-error: 8:13: E1007: invalid register pair
; expect-error: 9:13: E1007: invalid register pair
; expect-error: 10:15: E1007: invalid register pair
; expect-error: 11:18: E1005: syntax error
; expect-error: 12:9: E1008: invalid instruction: `jp` takes `(ix)` or `(iy)` with no displacement
; expect-error: 13:12: E1015: invalid condition `po`
; expect-error: 14:9: E1008: invalid instruction: `djnz` takes no condition
; expect-error: 15:14: E1015: invalid condition `foo`
; expect-error: 16:12: E1009: value 3 out of range
; expect-error: 17:13: E1009: value 9 out of range
; expect-error: 18:18: E1008: invalid instruction: `ld (hl),(hl)` is not an instruction
; expect-error: 19:16: E1008: invalid instruction: `ix` and `iy` cannot both appear in one instruction
; expect-error: 20:14: E1008: invalid instruction: cannot load a 16-bit register into an 8-bit register
; expect-error: 21:16: E1007: invalid register pair
; expect-error: 22:9: E1008: invalid instruction: `(hl)` and an index operand cannot both appear in one `ld`
; expect-error: 23:15: E1005: syntax error: expected an operand inside `()`
; expect-error: 24:15: E1123: index displacement -129 out of range -128..127
; expect-error: 25:9: E1019: CSpect pseudo-ops are not enabled
; expect-error: 26:9: E1016: Z80N instructions are not enabled
; expect-error: 27:14: E1005: syntax error
; expect-warning: 28:13: W1011: value -1 truncated to 8 bits ($FF)
; expect-warning: 27:9: W1068: code at $0000 is in ROM on `zx48`
