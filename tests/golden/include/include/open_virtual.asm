        db $71
        !virtual $9000
in_block:
        db $72
