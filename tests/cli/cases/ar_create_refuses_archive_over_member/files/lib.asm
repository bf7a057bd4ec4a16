    SECTION code
lib: ret
