; What `!virtual` refuses.
  org $8000
  !endvirtual
  !virtual $12345
  !virtual $8000
  org $9000
  bank 1
  page 1, 3
  module m
  library l
  !vesk { print("no") }
  !endvirtual
  !virtual $C000, 3
  !virtual
  !virtual $C000
  !endvirtual extra
  db 1                ; expect-bytes: 01
; expect-error: 3:3: E1143: `!endvirtual` without `!virtual`
; expect-error: 5:3: E1145: nested `!virtual` block
; expect-error: 6:3: E1144: `ORG` is not allowed inside a `!virtual` block
; expect-error: 7:3: E1144: `bank` is not allowed inside a `!virtual` block
; expect-error: 8:3: E1144: `page` is not allowed inside a `!virtual` block
; expect-error: 9:3: E1144: `MODULE` is not allowed inside a `!virtual` block
; expect-error: 10:3: E1144: `LIBRARY` is not allowed inside a `!virtual` block
; expect-error: 11:3: E1144: `!vesk` is not allowed inside a `!virtual` block
; expect-error: 13:4: E1136: `virtual` is not supported on `zx48`
; expect-error: 14:3: E1021: invalid expression
; expect-warning: 4:12: W1010: address $12345 truncated to $2345
; expect-warning: 16:15: W1025: extra characters at end of line: `extra`
