; Sections of two objects placed by their rules: a fixed address first, then the others by
; first fit from $4000 around it in object order, an aligned one on its boundary, and a
; `last` section after everything else.
    GLOBAL fixed_here
    GLOBAL first_here
    GLOBAL aligned_here
    SECTION fixed, at=$4004
fixed_here:
    db $F0, $F1
    SECTION first
first_here:
    db $A0, $A1, $A2, $A3
    SECTION aligned, align=16
aligned_here:
    db $B0
