    GLOBAL table
    GLOBAL table_end
    GLOBAL COUNT
COUNT EQU 3
NEGATIVE EQU -1
    GLOBAL NEGATIVE
    SECTION data
table:
    db 1, 2, 3
table_end:
