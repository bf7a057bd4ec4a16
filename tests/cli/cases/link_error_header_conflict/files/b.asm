    DEVICE zxnext
    !nex border 4
    SECTION code
    ret
