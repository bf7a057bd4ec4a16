    GLOBAL putc
    SECTION text
putc:
    rst $10
    ret
