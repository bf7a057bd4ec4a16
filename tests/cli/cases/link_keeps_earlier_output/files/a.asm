; The link fails, and the image of an earlier link stays as it was.
    EXTERN missing
    SECTION code
    jp missing
