        ORG $8000
        GLOBAL exported
        KEEP kept
start:  jp main
spare:  ret
exported:
        ret
kept:   ret
main:   ret
