        org $8000
double: add a,a
        ret

!test "doubles"
        ld a,21
        call double
        halt
        assert_reg a, 42
!endtest
