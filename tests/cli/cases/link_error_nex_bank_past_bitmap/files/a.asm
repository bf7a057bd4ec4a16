; Page 230 is bank 115, past the 112 banks a NEX header can list.
    DEVICE zxnext
    SECTION code, at=$8000
    ret
    SECTION high, page=230
    db 1
