        org $8000
double: add a,a
        ret

!test "script sets up"
        !vesk { ctx:define_constant("START", 20) }
        ld a,START + 1
        !vesk {
          -- the body's bytes may come from a script, too
          ctx:emit_byte(0xCD)          -- call double
          ctx:emit_word(ctx:get_label("double"))
        }
        halt
        assert_reg a, 42
!endtest

!test "script fails" {
        nop
        !vesk { ctx:error("stopped by the script") }
        halt
}
