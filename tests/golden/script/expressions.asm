; Calls of script functions from expressions: what fails, and the help for names that
; are not defined. A function called from an expression cannot change the assembly.
  org $8000
  db vesk.double(1)
  !vesk "include/tables.vesk"
  db vesk.tables.dobule(1)
  db vesk.tables.nothing_like_it(1)
  db vesk.other.double(1)
  db vesk("try_emit")
  db vesk("yes")
  db vesk("broken")
  db vesk("double", 8)
; What a function prints lies at the statement that called it.
  !vesk { function shout(n) print("called with " .. n) return n end }
  db vesk.shout(9)
; expect-bytes: 10 09
; expect-error: 4:6: E1088: undefined Vesk function `double`
; expect-error: 6:6: E1088: undefined Vesk function `tables.dobule`
; expect-error: 7:6: E1088: undefined Vesk function `tables.nothing_like_it`
; expect-error: 8:6: E1088: undefined Vesk function `other.double`
; expect-error: 9:12: E1200: Vesk function `try_emit` failed: `emit_byte()` cannot change assembler state from a `vesk()` expression. Use a `!vesk` block
; expect-error: 10:12: E1058: General error: Vesk function `yes` returned boolean, expected a number or a string
; expect-error: 11:12: E1200: Vesk function `broken` failed: attempt to index a nil value (local 't')
; expect-message: 15:6: M1081: called with 9
