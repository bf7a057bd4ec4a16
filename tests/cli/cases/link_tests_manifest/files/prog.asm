; A routine and a test of it: the linked manifest holds the test's body relocated above the
; program, its steps with the labels they name settled, and the ready point.
    GLOBAL double
    GLOBAL ready
    SECTION code
ready:
    ld sp, $FF00
double:
    add a, a
    ret

!test "double 21"
    init_reg a, 21
    call double
    halt
    assert_reg a, 42
    assert_mem double, $87
!endtest
