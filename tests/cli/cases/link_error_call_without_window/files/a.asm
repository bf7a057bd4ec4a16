; A call from page 4 into page 30, which no window maps.
    DEVICE zxnext
    EXTERN far_routine
    SECTION code, at=$8000
    call far_routine
