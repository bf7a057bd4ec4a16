; Machines without paging refuse BANK and PAGE.
        org $8000
        bank 1
        page 1, 0
        !device zx16
        bank 0
        !device generic
        page ?, 2
        nop
; expect-bytes: 00
; expect-error: 3:9: E1136: `bank` is not supported on `zx48`
; expect-error: 4:9: E1136: `page` is not supported on `zx48`
; expect-error: 6:9: E1136: `bank` is not supported on `zx16`
; expect-error: 8:9: E1136: `page` is not supported on `generic`
