    !tlx relocatable
    !tlx page 3
    GLOBAL helper
    SECTION code
helper:
    ret
