; ORG, ALIGN, DS/BLOCK and RS move and pad the location counter; labels follow it.
before:                     ; a label alone before ORG keeps the old address
        org $8000
start:  ld hl, before       ; expect-bytes: 21 00 00
        ld de, start        ; expect-bytes: 11 00 80
        align 8             ; expect-bytes: 00 00
aligned:
        db $AA              ; expect-bytes: AA
        align 4, $FF        ; expect-bytes: FF FF FF
        ds 3, $E5           ; expect-bytes: E5 E5 E5
        block 2             ; expect-bytes: 00 00
        ds (($ + 7) / 8 * 8) - $, $11   ; expect-bytes: 11 11 11 11 11 11 11
padded: dw aligned, padded  ; expect-bytes: 08 80 18 80
        ds 0
        align 1
        dw $                ; expect-bytes: 1C 80
