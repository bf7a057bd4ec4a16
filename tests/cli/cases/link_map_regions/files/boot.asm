; Code loaded in one place and run in another: the region's load address, run address and
; size, and a jump to a label where it runs.
    EXTERN fast_entry
    SECTION boot
    ld hl, _load(fast)
    ld de, _run(fast)
    ld bc, _size(fast)
    ldir
    jp fast_entry
