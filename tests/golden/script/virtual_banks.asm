; A machine with 16K banks warns about the page argument and goes on.
; options: device=zx128
  org $8000
  !virtual $C000, 3
  nop
  !endvirtual
; expect-bytes: 00
; expect-warning: 4:17: W1130: `zx128` has 16K banks, not 8K pages
