    DEVICE zxnext
    !nex border 2
    GLOBAL helper
    SECTION code, at=$8100
helper:
    ret
