; Script lines in skipped conditional code are not run, even where the assembler's
; own reader would refuse them.
  org $8000
  IF 0
  !vesk { print("\x41") }
  !vesk { print("skipped") }
  ENDIF
  IF 1
  !vesk { ctx:emit_byte(0x41) }
  ENDIF
; expect-bytes: 41
