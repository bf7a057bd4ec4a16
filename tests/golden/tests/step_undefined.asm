; A step naming an undefined symbol fails at the step, after the first pass.
  org $8000
  nop                                     ; expect-bytes: 00
!test t
  halt
  assert_reg a, missing                   ; expect-error: 6:3: E1003: undefined symbol `missing`
!endtest
