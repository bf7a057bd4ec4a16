; A relative jump to a label of another object that lies too far away: the error points
; at the jump.
    EXTERN far_away
    SECTION code, at=$8000
    nop
    jr far_away
