; The ready label names nothing the link places: the image and the labels are written
; first, then the manifest fails.
    GLOBAL start
    SECTION code
start:
    ret
