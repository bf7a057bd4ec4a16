; Two objects ask for different borders.
    DEVICE zxnext
    !nex border 2
    SECTION code
    ret
