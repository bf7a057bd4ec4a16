; `!virtual`: labels and `$` take the block's address while the bytes go where the
; output continues; `!endvirtual` or the block's closing brace returns to the image.
  org $6000
  ds 10, $EE
  !virtual $8000
inside:
  jr inside
  dw $, inside
  !endvirtual
after:
  dw after
  !virtual $9000 {
there:
  dw there
  }
  dw $
; expect-bytes: EE EE EE EE EE EE EE EE EE EE 18 FE 02 80 00 80 10 60 00 90 14 60
