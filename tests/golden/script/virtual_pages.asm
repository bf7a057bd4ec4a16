; The page argument of `!virtual` on the Next: a page, any page (`?`), a page too large.
; options: device=zxnext
  org $8000
  !virtual $C000, 3
paged:
  nop
  !endvirtual
  !virtual $C000, ?
  nop
  !endvirtual
  !virtual $C000, 256
  !virtual $C000, -1
  db paged >> 8
; expect-bytes: 00 00 C0
; expect-error: 11:19: E1082: invalid page 256
; expect-error: 12:20: E1082: invalid page -1
