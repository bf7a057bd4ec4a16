; The program needs `print` from the archive, which needs `putc`; `sqrt` in the archive is
; never referenced and never pulled. The sweep then drops what nothing reaches: the unused
; `unused` section here, and `spare` of a pulled member.
    EXTERN print
    GLOBAL start
    SECTION code
start:
    ld hl, message
    jp print
message:
    db "hi", 0
    SECTION unused
    db $DE, $AD
