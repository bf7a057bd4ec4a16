; Global and local labels, forward and backward references.
        org $8000
start:  ld a, 5             ; expect-bytes: 3E 05
        jp forward          ; expect-bytes: C3 0A 80
.loop   djnz .loop          ; expect-bytes: 10 FE
        jr start            ; expect-bytes: 18 F7
        nop                 ; expect-bytes: 00
forward:
        ld hl, start        ; expect-bytes: 21 00 80
.loop   jr .loop            ; expect-bytes: 18 FE
        ld de, forward.loop ; expect-bytes: 11 0D 80
