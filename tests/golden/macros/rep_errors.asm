; REP errors: counts, the repeated line, closers.
        org $8000
        rep
        rep 65537, nop
        rep -1, nop
        rep 3 nop
        rep 3, db 1
        rep 2, .l: db 1
        endr
        rep 2
        nop
        db 5
.only
        endr                    ; expect-bytes: 00 00
        ; 3 lines 30000 times is more than 65536 lines.
        rep 30000
        nop
        nop
        nop
        endr
        ; Words after the closer are reported, not dropped.
        rep 2
        cpl
        endr nop                ; expect-bytes: 2F 2F
        ; An error in a repeated line ends the expansion at the body line.
        rep 3
        inc a
        ld a, "x"
        endr                    ; expect-bytes: 3C
        ; A count error opens no block: the lines are assembled once.
        rep 70000
        scf                     ; expect-bytes: 37
        endr
; What the file gives:
; expect-error: 3:9: E1005: syntax error
; expect-error: 4:13: E1126: REP count 65537 out of range 0..65536
; expect-error: 5:14: E1126: REP count -1 out of range 0..65536
; expect-error: 6:13: E1127: expected `,` after the REP count
; expect-error: 7:16: E1125: `REP` repeats an instruction, and `db` is not one
; expect-error: 8:20: E1125: `REP` repeats an instruction, and `db` is not one
; expect-error: 9:9: E1128: ENDR without REP
; expect-error: 12:9: E1125: `REP` repeats an instruction, and `db` is not one
; expect-error: 20:9: E1126: REP count 90000 out of range 0..65536
; expect-error: 24:14: E1005: syntax error: unexpected `nop` after ENDR
; expect-error: 28:15: E1008: invalid instruction
; expect-error: 31:13: E1126: REP count 70000 out of range 0..65536
; expect-error: 33:9: E1128: ENDR without REP
