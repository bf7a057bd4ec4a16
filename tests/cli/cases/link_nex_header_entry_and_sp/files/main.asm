; The objects' `!nex` settings merged into the NEX header (both set border 2, which agrees);
; the entry symbol gives PC and roots the sweep, --sp gives SP.
    DEVICE zxnext
    !nex border 2
    !nex core 3, 0, 1
    EXTERN helper
    GLOBAL start
    SECTION code, at=$8000
start:
    call helper
    jr start
    SECTION unused
    db 1, 2, 3
