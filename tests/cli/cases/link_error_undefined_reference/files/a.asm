; Both objects need `clear`, which nothing defines; only the first name in byte order,
; `clear`, is reported, with every object that needs it.
    EXTERN zap
    EXTERN clear
    SECTION code
    call zap
    call clear
