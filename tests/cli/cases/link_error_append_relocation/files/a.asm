; An `append` section is laid after the image, where nothing can be relocated.
    GLOBAL start
    SECTION code
start:
    ret
    SECTION trailer, append
    dw start
