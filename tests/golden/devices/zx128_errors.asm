; BANK and PAGE errors on a 128K machine; a failing statement leaves the location counter.
; options: device=zx128
        org $8000
        bank 8
        bank -1
        bank 7, 3
        bank
        bank (7)
        bank nowhere
        page 8, 0
        db 1
        !static_assert $ == $8001
; expect-bank: 2 0000: 01
; expect-error: 4:14: E1082: invalid bank 8
; expect-error: 5:15: E1082: invalid bank -1
; expect-error: 6:9: E1137: `bank` takes no slot on `zx128`
; expect-error: 7:9: E1005: syntax error
; expect-error: 8:9: E1005: syntax error
; expect-error: 9:14: E1003: undefined symbol `nowhere`
; expect-error: 10:14: E1082: invalid page 8
; expect-warning: 10:9: W1130: `zx128` has 16K banks, not 8K pages
