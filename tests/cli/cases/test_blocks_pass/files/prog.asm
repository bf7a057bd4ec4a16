; A routine and two tests of it, run on the simulator by --test.
        org $8000
double: add a, a
        ret

!test "double 21"
        init_reg a, 21
        call double
        halt
        assert_reg a, 42
!endtest

!test "double wraps" {
        init_reg a, $90
        call double
        halt
        assert_reg a, $20
        assert_cycles 40
}
