        ORG $8000
start:  call sound.beep
        jr start
        MODULE sound
beep:   ret
.loud:  ret
        ENDMODULE
        MODULE unused
spin:   jr spin
        ENDMODULE
