; PAGE and BANK errors on the Next.
; options: device=zxnext
        org $8000
        page 256, 0
        page 10, 8
        page 10, -1
        page 10
        page ?, 9
        page ?
        page (3), 1
        bank 128
        bank 20, 8
        db 1
        !static_assert $ == $8001
; expect-error: 4:14: E1082: invalid page 256
; expect-error: 5:18: E1009: value 8 out of range
; expect-error: 6:19: E1009: value -1 out of range
; expect-error: 7:14: E1005: syntax error: expected `page <n>, <slot>`
; expect-error: 8:17: E1009: value 9 out of range
; expect-error: 9:14: E1005: syntax error: expected `page <n>, <slot>`
; expect-error: 10:9: E1005: syntax error
; expect-error: 11:14: E1082: invalid bank 128
; expect-error: 12:18: E1009: value 8 out of range
