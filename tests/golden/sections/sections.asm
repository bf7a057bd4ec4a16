; Sections open where they are written and the code goes on at the same address; ORG is
; refused inside a section, SECTION inside a MODULE.
    org $8000
    db 1
    SECTION code_part, code, align=4
    db 2
    SECTION "data part", write, page=5, window=2
    db 3
    org $9000
    MODULE m
    SECTION inner
    ENDMODULE
    SECTION s, at=$8000, region="r"
    db 4
; expect-bytes: 01 02 03 04
; expect-error: 9:5: E1155: ORG is not allowed inside a SECTION
; expect-error: 11:13: E1154: SECTION is not allowed inside a MODULE
; expect-error: 13:13: E1153: conflicting options on section `s`: `at=` and `region=`
