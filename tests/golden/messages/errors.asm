; Failing `!message` statements print nothing; REGION belongs to link maps only.
        !message 5
        !message
        !message "{1 + } broken"
        !message "open {field"
        !message "{nowhere}"
        !message "fine" extra
        REGION code $8000
; expect-error: 2:18: E1005: syntax error: expected a quoted string after `!message`
; expect-error: 3:9: E1014: unexpected end of line
; expect-error: 5:18: E1005: syntax error: unterminated `{` in `!message` template
; expect-error: 4:18: E1021: invalid expression
; expect-error: 6:20: E1003: undefined symbol `nowhere`
; expect-warning: 7:25: W1025: extra characters at end of line: `extra`
; expect-message: 7:18: M1056: fine
; expect-error: 8:9: E1217: `REGION` is only valid in a link map, not ordinary source
