    GLOBAL fast_entry
    SECTION fast1, region="fast"
fast_entry:
    ld a, 1
    jp fast_more
    SECTION fast2, region="fast", align=4
fast_more:
    ret
