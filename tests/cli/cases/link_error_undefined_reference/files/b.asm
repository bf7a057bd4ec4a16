    EXTERN clear
    SECTION code
    jp clear
