        ORG $8000
start:  ld a,5
        ret
