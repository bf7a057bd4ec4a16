; Code may not point into an `append` section, which is never placed.
    EXTERN trailer_data
    SECTION code
    ld hl, trailer_data
