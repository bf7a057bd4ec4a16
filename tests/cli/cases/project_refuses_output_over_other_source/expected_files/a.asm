    org $8000
    ld a,1
    ret
