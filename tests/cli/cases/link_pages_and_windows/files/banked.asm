; A FixedPage section seen through a window, and the page, bank, slot and window address of
; a label in it, settled by the link.
    DEVICE zxnext
    GLOBAL start
    GLOBAL far_data
    SECTION code, at=$8000
start:
    ld a, _page(far_data)
    ld a, _bank(far_data)
    ld a, _slot(far_data)
    ld hl, _window(far_data)
    ld hl, far_data
    SECTION far, page=21, window=7
    db 0, 0
far_data:
    db $AA
