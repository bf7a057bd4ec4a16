; Every host function and property, seen from the assembly: what a script defines,
; emits, pokes and warns about becomes part of it.
  org $6000
count = 3
title = "Game"
entry:
  db $AA
  !vesk {
    assert(to_hex(255) == "0xFF")
    assert(ctx.pass == 1 and ctx:get_pass() == 1 and get_pass(ctx) == 1)
    assert(ctx.pc == 0x6001 and ctx:get_pc() == 0x6001)
    assert(ctx:get_label("entry") == 0x6000 and ctx:get_label("missing") == nil)
    assert(ctx:get_constant("count") == 3 and ctx:get_constant("title") == "Game")
    assert(ctx:get_sizeof("Nothing") == nil)
    assert(ctx:symbol_exists("count") and not ctx:symbol_exists("asmpc"))
    assert(ctx:peek(0x6000) == 0xAA)
    local names = table.concat(ctx:constant_names(), ",")
    assert(names:find("count") and names:find("title"))
    assert(table.concat(ctx:label_names(), ",") == "entry")
    ctx.bank = 5
    assert(ctx.bank == 5 and get_bank(ctx) == 5)
    ctx:set_bank(300)
    assert(ctx:get_bank() == 44)
    ctx:define_constant("ANSWER", 42)
    ctx:define_constant("NAME", "vesk")
    ctx:define_label("script_label", 0x4321)
    ctx:emit_string("Hi")
    ctx:emit_string_zero("")
    ctx:emit_word(-1)
    ctx:poke(0x6000, 0xBB)
    ctx:warn("look here")
    print(to_hex(ctx.pc))
  }
  db ANSWER, script_label & 0xFF
  db NAME
; The poke wins over the byte the assembly wrote at $6000.
; expect-bytes: BB 48 69 00 FF FF 2A 21 76 65 73 6B
; A warning lies at the current statement: for a block over several lines, its last line.
; expect-warning: 33:1: W1080: look here
; Printed lines lie at the block's first line.
; expect-message: 8:1: M1081: 0x6006
