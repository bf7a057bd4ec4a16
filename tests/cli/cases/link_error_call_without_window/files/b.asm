    DEVICE zxnext
    GLOBAL far_routine
    SECTION far, page=30
far_routine:
    ret
