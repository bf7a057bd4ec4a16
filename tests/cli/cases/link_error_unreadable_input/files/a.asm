    SECTION code
    ret
