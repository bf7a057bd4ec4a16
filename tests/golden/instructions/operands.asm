; Instruction operands that wait for the emit pass, labels named like directives,
; relative jumps in both directions, and the T-state total read in the middle of code.
start:  jp forward              ; expect-bytes: C3 0C 00
        ld hl,end               ; expect-bytes: 21 0B 00
        call nz,start           ; expect-bytes: C4 00 00
        djnz start              ; expect-bytes: 10 F5
end:    nop                     ; expect-bytes: 00
forward:
        jr forward              ; expect-bytes: 18 FE
        jr nc,end               ; expect-bytes: 30 FB
        ld a,(ix+disp)          ; expect-bytes: DD 7E 05
        ld (iy-disp),forward&$FF ; expect-bytes: FD 36 FB 0C
        ld bc,(forward)         ; expect-bytes: ED 4B 0C 00
        ld a,_tstates           ; expect-bytes: 3E 88
        push start
        im later
disp = 5
later:
; 10+10+17+13+4+12+12+19+19+20 T-states come before `ld a,_tstates`.
; expect-error: 15:14: E1016: Z80N instructions are not enabled
; expect-error: 16:12: E1003: undefined symbol `later`
; expect-warning: 3:1: W1068: code at $0000 is in ROM on `zx48`
