    GLOBAL sqrt
    SECTION text
sqrt:
    ret
