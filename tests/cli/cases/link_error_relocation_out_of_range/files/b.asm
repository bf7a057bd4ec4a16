    GLOBAL far_away
    SECTION code, at=$9000
far_away:
    ret
