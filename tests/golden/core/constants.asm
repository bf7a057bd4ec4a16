; Constants defined with `=`, `equ` and `==`, used before and after labels.
size    = 4
count   equ size * 2
twice   == count + count
        org $9000
        ld a, size          ; expect-bytes: 3E 04
        ld b, count         ; expect-bytes: 06 08
        ld c, twice         ; expect-bytes: 0E 10
here:   ld hl, here + size  ; expect-bytes: 21 0A 90
after   = here + 1
        ld de, after        ; expect-bytes: 11 07 90
org = 3
        ld a, org           ; expect-bytes: 3E 03
