; Operands that name labels further down are settled in the emit pass; `$` always is.
        org $6000
        ld hl, table        ; expect-bytes: 21 0D 60
        ld a, table & $FF   ; expect-bytes: 3E 0D
        jr nz, done         ; expect-bytes: 20 06
        ld bc, $ - 6        ; expect-bytes: 01 01 60
        jp $                ; expect-bytes: C3 0A 60
done:
table:  db 1, 2, done - table + 7   ; expect-bytes: 01 02 07
        ld a, last - table  ; expect-bytes: 3E 05
last:
