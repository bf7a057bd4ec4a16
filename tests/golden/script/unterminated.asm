; A script block still open at the end of the source.
  org $8000
  db 1
  !vesk {
    print("never run")
    -- } inside a comment does not close it
; expect-bytes: 01
; expect-error: 0:1: E1074: unterminated !vesk block
