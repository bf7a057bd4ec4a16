; The test calls `helper`, whose section the sweep removes: nothing else reaches it.
    GLOBAL start
    SECTION code
start:
    ret
    SECTION helpers
helper:
    ret

!test "helper returns"
    call helper
    halt
!endtest
