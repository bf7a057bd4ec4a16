; The undocumented Z80 forms: index-register halves, sll, the copying (ix+d) bit and shift
; forms, in f,(c) and out (c),0.
        ld a,ixh                ; expect-bytes: DD 7C
        ld ixh,ixl              ; expect-bytes: DD 65
        ld iyl,5                ; expect-bytes: FD 2E 05
        ld e,iyh                ; expect-bytes: FD 5C
        add a,ixl               ; expect-bytes: DD 85
        sbc a,iyh               ; expect-bytes: FD 9C
        and ixl                 ; expect-bytes: DD A5
        cp iyl                  ; expect-bytes: FD BD
        inc ixh                 ; expect-bytes: DD 24
        dec iyl                 ; expect-bytes: FD 2D
        sll b                   ; expect-bytes: CB 30
        sll (ix+0),b            ; expect-bytes: DD CB 00 30
        rlc (iy+2),a            ; expect-bytes: FD CB 02 07
        set 0,(ix+1),a          ; expect-bytes: DD CB 01 C7
        res 7,(iy-1),l          ; expect-bytes: FD CB FF BD
        bit 2,(ix+3),c          ; expect-bytes: DD CB 03 51
        in f,(c)                ; expect-bytes: ED 70
        in (c)                  ; expect-bytes: ED 70
        out (c),0               ; expect-bytes: ED 71
        out (c)                 ; expect-bytes: ED 71
; expect-warning: 3:9: W1068: code at $0000 is in ROM on `zx48`
