; Every step directive records its step; the body is kept, not assembled now, so the
; program's bytes and location counter are untouched by it.
  org $8000
  nop                                   ; expect-bytes: 00
!test "all steps"
  init_reg a, 5
  init_reg hl, $1234
  init_mem $9000, 1
  init_mem addr=$9100, length=4, fill=$FF
  init_mem phys=$20000, length=2, fill=1
  init_cycle_limit 2000
  ld a, (hl)
  halt
  assert_reg a, 5
  assert_reg ix, 0
  assert_mem $9000, 1
  assert_mem addr=$9100, length=4, fill=$FF
  assert_checksum addr=$9100, length=4, value=$12345678
  assert_cycles 100
!endtest
  db 1                                  ; expect-bytes: 01
!test braced {
  halt
}
  db 2                                  ; expect-bytes: 02
