; The `_tstates` total grows by each instruction's T-states (conditional instructions count
; as taken, repeating ones as repeating); a constant reads it between two stretches of code.
        nop                     ; 4   expect-bytes: 00
        ld a,(ix+3)             ; 19  expect-bytes: DD 7E 03
        inc (iy+1)              ; 23  expect-bytes: FD 34 01
        ld (ix+0),5             ; 19  expect-bytes: DD 36 00 05
        ld ixh,7                ; 11  expect-bytes: DD 26 07
        push iy                 ; 15  expect-bytes: FD E5
        jp (ix)                 ; 8   expect-bytes: DD E9
t1 = _tstates
        bit 3,(hl)              ; 12  expect-bytes: CB 5E
        set 3,(hl)              ; 15  expect-bytes: CB DE
        rl c                    ; 8   expect-bytes: CB 11
        bit 0,(ix+1)            ; 20  expect-bytes: DD CB 01 46
        res 0,(iy+1)            ; 23  expect-bytes: FD CB 01 86
t2 = _tstates
        jr nz,$                 ; 12  expect-bytes: 20 FE
        djnz $                  ; 13  expect-bytes: 10 FE
        ret z                   ; 11  expect-bytes: C8
        call nc,0               ; 17  expect-bytes: D4 00 00
        jp z,0                  ; 10  expect-bytes: CA 00 00
t3 = _tstates
        ldir                    ; 21  expect-bytes: ED B0
        ldi                     ; 16  expect-bytes: ED A0
        in a,(c)                ; 12  expect-bytes: ED 78
        im 1                    ; 8   expect-bytes: ED 56
        ld a,i                  ; 9   expect-bytes: ED 57
        rld                     ; 18  expect-bytes: ED 6F
t4 = _tstates
        ld hl,t1                ; expect-bytes: 21 63 00
        ld hl,t2-t1             ; expect-bytes: 21 4E 00
        ld hl,t3-t2             ; expect-bytes: 21 3F 00
        ld hl,t4-t3             ; expect-bytes: 21 54 00
; expect-warning: 3:9: W1068: code at $0000 is in ROM on `zx48`
