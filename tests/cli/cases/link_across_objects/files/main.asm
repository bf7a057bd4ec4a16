; Every kind of reference another object settles: words, bytes, the low and high byte of an
; address, an address plus an offset, a relative jump, and differences of two labels.
    EXTERN print
    EXTERN table
    EXTERN table_end
    EXTERN COUNT
    GLOBAL start
    SECTION code
start:
    ld hl, table
    ld de, table + 2
    ld a, COUNT
    ld b, table & 0xff
    ld c, table >> 8
    ld bc, table_end - table
    ld a, table_end - table
    ld (ix + table_end - table), a
    ld d, 0 + (table_end - start) & 0xff
    ld e, 0 + (table_end - start) >> 8
    call print
    jr print
