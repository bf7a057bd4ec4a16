    LIBRARY maths
    INTERFACE
    square
    ENDINTERFACE
square:
    add a, a
    ret
secret:
    ret
