    EXTERN putc
    GLOBAL print
    SECTION text
print:
    ld a, (hl)
    call putc
    ret
    SECTION spare
    db $55
