; init_mem and assert_mem take one value: the further ones are refused, never dropped.
        org $8000
sum:    ld a, (buf)
        ld hl, buf + 1
        add a, (hl)
        ld (buf), a
        ret
buf:    db 0, 0

!test "sum of two" {
        init_mem buf, 1, 2, 3, 4
        call sum
        halt
        assert_mem buf, 1, 9
}
