; RS advances the location without writing: the next byte lands further on, and the
; reserved bytes are not part of the image.
        org $8000
        db 1                ; expect-bytes: 01
        rs 3
        db 2                ; expect-bytes: 00 00 00 02
after:  dw after            ; expect-bytes: 05 80
