; A label spelled like a directive word reads as that label in every operand that takes an
; address or a value: relative jumps with and without a condition, jp, call, ld, data and
; expressions, and the Z80N `add rr,nn`, also when the label is defined further down.
; options: device=zxnext
        org $8000
page:   jr page                 ; expect-bytes: 18 FE
        djnz page               ; expect-bytes: 10 FC
        jr nz,page              ; expect-bytes: 20 FA
        jr page+1               ; expect-bytes: 18 F9
        jr end                  ; expect-bytes: 18 1A
        djnz end-1              ; expect-bytes: 10 17
        jp page                 ; expect-bytes: C3 00 80
        call nz,page            ; expect-bytes: C4 00 80
        ld hl,page+1            ; expect-bytes: 21 01 80
        ld a,(end)              ; expect-bytes: 3A 24 80
        dw page,end             ; expect-bytes: 00 80 24 80
        add hl,page             ; expect-bytes: ED 34 00 80
        add de,end              ; expect-bytes: ED 35 24 80
end:    nop                     ; expect-bytes: 00
