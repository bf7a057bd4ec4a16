        db $31
        INCLUDE "./self.asm"
        db $32
