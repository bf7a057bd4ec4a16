    GLOBAL trailer_data
    SECTION trailer, append
trailer_data:
    db 1, 2
