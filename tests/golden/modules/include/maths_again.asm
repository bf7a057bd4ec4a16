    LIBRARY maths
other:
    ret
