  org $8000
  nop                                     ; expect-bytes: 00
!test t
  halt
  assert_mem phys=$10000, length=70000, fill=0
  assert_mem phys=$1FFFF0, length=32, fill=0  ; expect-error: 6:3: E1111: span phys=0x1FFFF0, length=32 is outside physical memory (2097152 bytes)
!endtest
