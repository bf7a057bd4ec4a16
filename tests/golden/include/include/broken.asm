        db $61
        IF 1
        db 1)
        db $EE
