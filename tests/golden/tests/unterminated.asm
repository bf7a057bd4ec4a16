; A block still open at the end of the source.
  org $8000
  nop                                     ; expect-bytes: 00
!test "open"
  halt
; expect-error: 0:1: E1074: unterminated `!test "open"`
