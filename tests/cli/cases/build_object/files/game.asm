; An object: the output file takes the object's extension, and a call to an EXTERN and a
; relative jump to one are left for the link.
        EXTERN  print
        GLOBAL  main
main:   ld      hl, message
        call    print
        jr      print
        SECTION text, write
message:
        db      "hi", 0
