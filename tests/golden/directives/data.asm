; DB, DZ, DW and DH with strings, string constants, the Spectrum character set,
; expressions and labels defined later.
        org $8000
text    = "Hi"
        db "AB", 0          ; expect-bytes: 41 42 00
        dz "AB"             ; expect-bytes: 41 42 00
        dz "A", 1, "B"      ; expect-bytes: 41 00 01 42 00
        db ""
        dz ""               ; expect-bytes: 00
        defb text, '!'      ; expect-bytes: 48 69 21
        byte "£©", 1,       ; expect-bytes: 60 7F 01
        db 2 * 3, 255, end - $8000  ; expect-bytes: 06 FF 24
        dw 1, $1234, end    ; expect-bytes: 01 00 34 12 24 80
        defw $FFFF          ; expect-bytes: FF FF
        word end - 1        ; expect-bytes: 23 80
        dh "ABC"            ; expect-bytes: 0A BC
        hex "00ff10"        ; expect-bytes: 00 FF 10
end:
