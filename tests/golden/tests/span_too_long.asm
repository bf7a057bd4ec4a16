; Spans are checked once the labels are known, at the step's own line.
  org $8000
  nop                                     ; expect-bytes: 00
!test t
  halt
  assert_mem addr=$8000, length=70000, fill=0  ; expect-error: 6:3: E1237: span addr=0x8000, length=70000 is longer than the 64K address space
!endtest
