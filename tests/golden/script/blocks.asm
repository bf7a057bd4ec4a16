; `!vesk` blocks on one line and over several lines. The bytes a script emits are
; written again by the emit pass, where the script began.
  org $8000
start:
  nop
  !vesk { emit_byte(ctx, 0x11); emit_word(ctx, 0x2233) }
after:
  ; Braces in Lua strings, comments and long brackets do not close the block, and the
  ; reader's own escape rules do not apply to script lines ("\x41" is Lua's).
  !vesk {
    -- a comment with } in it
    local s = "}\x41" .. '{' .. [[
}]]
    --[==[ a long comment
      } ]] still in the comment
    ]==]

    define_constant(ctx, "LEN", #s)
    define_label(ctx, "made_by_script", 0x1234)
  }
  db LEN, after & 0xFF, made_by_script >> 8
  !vesk {}
  !vesk {   }
  VESK { emit_bytes(ctx, {1, 2, 3}) }
; A label waiting on the line before a script that emits takes the script's first byte.
table:
  !vesk { for i = 1, 3 do ctx:emit_byte(i * 16) end }
  dw table
; A one-line block the assembler's reader would refuse ("\x42" is no escape of its own).
  !vesk { ctx:emit_byte(("\x42"):byte()) }
; expect-bytes: 00 11 33 22 04 04 12 01 02 03 10 20 30 0A 80 42
