; KEEP needs a label and GLOBAL a label or constant defined by the end; GLOBAL names one
; symbol and leaves what follows to the statement.
    org $8000
start:
    ret
value = 5
    KEEP start
    KEEP value
    KEEP nowhere
    GLOBAL value
    GLOBAL missing
    GLOBAL start, value
    GLOBAL
    GLOBAL "text"
    EXTERN ext
; expect-bytes: C9
; expect-error: 8:1: E1067: undefined symbol `value` in KEEP
; expect-error: 9:1: E1067: undefined symbol `nowhere` in KEEP
; expect-error: 11:1: E1071: undefined symbol `missing` in GLOBAL
; expect-error: 12:17: E1005: syntax error
; expect-error: 13:5: E1014: unexpected end of line
; expect-error: 14:12: E1070: expected a name after GLOBAL, found `"text"`
; expect-error: 15:5: E1156: EXTERN requires object output
