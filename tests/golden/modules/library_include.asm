; A library file included twice is read once; another file cannot declare the same
; library; ENDMODULE inside a library file closes the library's scope early.
; options: include=include
    org $8000
    call maths.square
    call @maths.secret          ; `@` bypasses the interface
    include "maths.asm"
    include "maths.asm"         ; stops right after its LIBRARY line
    include "maths_again.asm"   ; `other` is assembled as main code
    include "closes_early.asm"
    dw early.inside, outside
    call maths.secret
; main code: the two calls, other, outside, the words and the failed call
; expect-bytes: CD 0F 80 CD 11 80 C9 00 12 80 07 80 CD 00 00
; the library bodies behind it: maths.square, maths.secret, early.inside
; expect-bytes: 87 C9 C9 00
; expect-error: include/maths_again.asm:1:13: E1096: library `maths` is already declared in `include/maths.asm`
; expect-error: 12:10: E1101: `secret` is private to library `maths`
