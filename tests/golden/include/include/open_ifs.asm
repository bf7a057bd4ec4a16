; Leaves two levels open: both are reported at the end of this file, innermost first.
        IF 1
        db $51
        IF 0 {
        db $EE
