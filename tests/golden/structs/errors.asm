; Errors of STRUCT and ENUM blocks. A failing member line leaves the block open, and a
; STRUCT with a failing member makes no data for its instances, without further errors.
        org $8000
        ENDE                    ; expect-error: 4:9: E1041: ENDE without ENUM
        ENDS                    ; expect-error: 5:9: E1045: ENDS without STRUCT
        STRUCT Bad
a       BYTE
a       WORD
len.q                           ; expect-error: 9:1: E1047: invalid size for STRUCT member `len.q`
buf     DS 0                    ; expect-error: 10:12: E1009: value 0 out of range
empty   DS                      ; expect-error: 11:9: E1021: invalid expression
self    Bad                     ; expect-error: 12:9: E1118: STRUCT `Bad` cannot contain itself
fwd     Later                   ; expect-error: 13:9: E1119: unknown member type `Later`
        }                       ; expect-error: 14:1: E1046: invalid STRUCT member name `}`
5                               ; expect-error: 15:1: E1046: invalid STRUCT member name `5`
c       5                       ; expect-error: 16:1: E1047: invalid size for STRUCT member `c`
d       DS 2, 5                 ; expect-warning: 17:13: W1025: extra characters at end of line: `, 5`
        ENDS
; The member constant stays defined when its size word is bad.
        db Bad.len, Bad.d       ; expect-bytes: 01 01
        Bad 1, 2
inst    Bad 1, 2, 3
        STRUCT Later {
z       DB
        }
        STRUCT Later            ; expect-error: 26:16: E1048: STRUCT `Later` is already defined
        ENDS                    ; expect-error: 27:9: E1045: ENDS without STRUCT
        STRUCT "q"              ; expect-error: 28:16: E1044: expected a name after STRUCT
        STRUCT                  ; expect-error: 29:9: E1014: unexpected end of line
        ENUM e1 1, 0            ; expect-error: 30:20: E1043: ENUM step cannot be zero
        ENUM "e3"               ; expect-error: 31:9: E1040: expected a name after ENUM
        ENUM e2
p
5                               ; expect-error: 34:1: E1042: invalid ENUM member name `5`
q = undefined_name              ; expect-error: 35:5: E1003: undefined symbol `undefined_name`
p
r extra                         ; expect-warning: 37:3: W1025: extra characters at end of line: `extra`
        }                       ; expect-error: 38:1: E1042: invalid ENUM member name `}`
        ENDE
        db e2.p, e2.r           ; expect-bytes: 00 01
; The messages that name a member constant, kept off the lines they are about:
; expect-error: 8:9: E1013: `Bad.a` is already defined
; expect-error: 36:1: E1013: `e2.p` is already defined
