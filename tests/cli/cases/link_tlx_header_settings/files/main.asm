; Two objects that both ask for a relocatable executable agree; the entry comes from --pc
; since no `!tlx entry` names one, and the kind and page from the objects.
    !tlx kind executable
    !tlx relocatable
    EXTERN helper
    SECTION code
    call helper
    ld hl, table
    ret
table:
    dw table, helper
