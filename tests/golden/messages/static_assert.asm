; `!static_assert` is checked once the code is placed, with `$` where its statement stands;
; a message is expanded only when the assertion fails.
        org $8000
start:  ds 300
end:
        !static_assert end - start <= 256 ; fits
        !static_assert end - start <= 512 ; fits
        !static_assert end - start < 300, "table is {end - start} bytes"
        !static_assert later == 3, "passes: defined further down"
        !static_assert $ == $812C, "$ is where the statement stands"
        !static_assert 0, "{nowhere}"
        !static_assert 0, "no {unterminated"
        !static_assert 0,, "x"
        !static_assert 1, 2
        !static_assert
        !static_assert 1,
        !static_assert missing > 0
        !STATIC_ASSERT 1 == 2
later   equ 3
        org $9000
        !static_assert $ == $9000
        db 1
; expect-error: 6:9: E1228: static assertion failed: `end - start <= 256`
; expect-error: 8:9: E1228: static assertion failed: `end - start < 300`, table is 300 bytes
; expect-error: 11:9: E1003: undefined symbol `nowhere`
; expect-error: 12:9: E1005: syntax error: unterminated `{` in `!static_assert` template
; expect-error: 13:26: E1005: syntax error: expected a quoted message after `!static_assert`'s comma, found `,`
; expect-error: 14:27: E1005: syntax error: expected a quoted message after `!static_assert`'s comma, found `2`
; expect-error: 15:9: E1005: syntax error: expected an expression after `!static_assert`
; expect-error: 16:25: E1014: unexpected end of line
; expect-error: 17:9: E1003: undefined symbol `missing`
; expect-error: 18:9: E1228: static assertion failed: `1 == 2`
