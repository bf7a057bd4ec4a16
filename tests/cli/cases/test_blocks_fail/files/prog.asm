; The first test fails, the second passes: one FAILED line, the summary, exit status 1.
        org $8000
three:  ld a, 3
        ret

!test "returns four"
        call three
        halt
        assert_reg a, 4
!endtest

!test "returns three"
        call three
        halt
        assert_reg a, 3
!endtest
