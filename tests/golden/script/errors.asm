; Scripts that fail: each failure is its statement's error and nothing of the run is
; kept; assembly goes on with the next line.
  org $8000
  !vesk { local = 1 }
  !vesk { undefined_function() }
  !vesk { ctx:error("the table is too long") }
  !vesk { pcall(ctx.error, ctx, "caught"); local x = nil + 1 }
  !vesk { ctx:emit_byte(1); ctx = 5 }
  !vesk
  !vesk "notes.txt"
  db 1
; Limits: an endless loop, one behind pcall, a memory bomb, and no files.
  !vesk { while true do end }
  !vesk { pcall(function() while true do end end) }
  !vesk { local parts = {} for i = 1, 64 do parts[i] = string.rep("x", 1 << 20) .. i end }
  !vesk { io.open("/tmp/morvane_script_golden", "w") }
  !vesk { os.execute("true") }
  db 2
; Printed lines beyond the twentieth are counted in one more message.
  !vesk { for i = 1, 23 do print(i) end }
; expect-bytes: 01 02
; expect-error: 4:1: E1200: Vesk compilation error: <name> expected near '='
; expect-error: 5:1: E1200: Vesk script error: attempt to call a nil value (global 'undefined_function')
; expect-error: 6:1: E1080: the table is too long
; expect-error: 7:1: E1080: caught
; expect-error: 8:1: E1200: Vesk script error: `ctx` holds an integer value at the end of the script instead of the context, so nothing the script did was kept
; expect-error: 9:3: E1005: syntax error: expected `{` after `!vesk`
; expect-error: 10:3: E1005: syntax error: expected `{` after `!vesk`
; expect-error: 13:1: E1200: Vesk script error: operation limit of 100000 exceeded
; expect-error: 14:1: E1200: Vesk script error: operation limit of 100000 exceeded
; expect-error: 15:1: E1200: Vesk script error: script memory limit of 67108864 bytes exceeded
; expect-error: 16:1: E1200: Vesk script error: attempt to index a nil value (global 'io')
; expect-error: 17:1: E1200: Vesk script error: attempt to index a nil value (global 'os')
; expect-message: 20:1: M1081: 1
; expect-message: 20:1: M1081: 2
; expect-message: 20:1: M1081: 3
; expect-message: 20:1: M1081: 4
; expect-message: 20:1: M1081: 5
; expect-message: 20:1: M1081: 6
; expect-message: 20:1: M1081: 7
; expect-message: 20:1: M1081: 8
; expect-message: 20:1: M1081: 9
; expect-message: 20:1: M1081: 10
; expect-message: 20:1: M1081: 11
; expect-message: 20:1: M1081: 12
; expect-message: 20:1: M1081: 13
; expect-message: 20:1: M1081: 14
; expect-message: 20:1: M1081: 15
; expect-message: 20:1: M1081: 16
; expect-message: 20:1: M1081: 17
; expect-message: 20:1: M1081: 18
; expect-message: 20:1: M1081: 19
; expect-message: 20:1: M1081: 20
; expect-message: 20:1: M1081: 3 more lines, printed to stderr
