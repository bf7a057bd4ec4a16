; INCBIN (also BINARY) places a file's bytes; a label written just before it gets the
; file's length as its size.
        org $8000
data:   INCBIN "include/four.bin"
none:   incbin "include/empty.bin"
        db sizeof(data), sizeof(none)
        BINARY "include/four.bin"
        INCBIN "include/missing.bin"    ; expect-error: 8:16: E1004: file not found: `include/missing.bin`
; INCBIN takes no offset or length: what follows the name is a further statement.
        INCBIN "include/four.bin", 2    ; expect-error: 10:34: E1005: syntax error
        INCBIN                          ; expect-error: 11:9: E1014: unexpected end of line
        INCBIN "include"                ; expect-error: include:-:-: F0000: cannot read `include`: Is a directory
; expect-bytes: 01 02 FE FF 04 00 01 02 FE FF 01 02 FE FF
