; Script files named by `!vesk`, and script functions called from expressions.
  org $8000
three = 3
  !vesk "include/tables.vesk"
  !vesk "include/Upper.VESK"
  db TABLES_LOADED
  db vesk("double", 21), vesk.tables.double(three), vesk("triple", 5)
label_here:
  db vesk.double(label_here) & $FF
; Arguments are single tokens: a string passes as written, quotes included.
msg = vesk("greeting", "you")
  dz msg
; A block defining a function that a file defined first: the later one wins, with a warning.
  !vesk { function double(n) return n * 4 end }
  db vesk.double(1), vesk.tables.double(1)
; Errors inside a script file lie in that file, at the script's own line.
  !vesk "include/failing.vesk"
  !vesk "include/missing.vesk"
; expect-bytes: 01 2A 06 0F 08 68 69 20 22 79 6F 75 22 00 04 02
; expect-error: include/failing.vesk:4:1: E1200: Vesk script error: attempt to perform arithmetic on a nil value
; expect-error: 18:9: E1004: file not found: `include/missing.vesk`
; expect-warning: 14:20: W1090: Vesk function `double` in the !vesk block at files.asm:14 shadows the definition in include/tables.vesk
