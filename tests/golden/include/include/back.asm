        db $41
        INCLUDE "../circular.asm"
