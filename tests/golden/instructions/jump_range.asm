; Relative jumps reach -128..127 from the byte after the displacement; farther targets fail
; when the emit pass writes them.
        jr $+130
        djnz $-127
        jr $+129
        jr z,$-126
; expect-error: 3:14: E1009: value 128 out of range
; expect-error: 4:16: E1009: value -129 out of range
; expect-warning: 3:9: W1068: code at $0000 is in ROM on `zx48`
