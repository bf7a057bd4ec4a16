; Exported names, every kind of SLD line and an annotation of each kind.
        ORG $8000
        GLOBAL start
        GLOBAL SIZE
        GLOBAL TITLE
        GLOBAL a_rather_long_name
SIZE    EQU 16
TITLE   EQU "say \"hi\"\t\\"
start:  ld a,5
        ASSERT a == 5 ; the comment is not kept
loop:   jr loop
        !debug "a;b" ; note
        !watch
a_rather_long_name:
        nop
