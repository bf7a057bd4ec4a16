; INCLUDE of a `.vesk` file runs it as a script; its functions keep the file's name.
  org $8000
  include "include/tables.vesk"
  db vesk.tables.double(4), TABLES_LOADED
  include "include/failing.vesk"
  db 3
; expect-bytes: 08 01 03
; expect-error: include/failing.vesk:4:1: E1200: Vesk script error: attempt to perform arithmetic on a nil value
