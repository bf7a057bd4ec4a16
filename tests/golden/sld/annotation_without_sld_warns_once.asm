; Without an SLD file the annotations are dropped; only the first one says so.
        org $8000
        !assert a == 5          ; expect-warning: 3:9: W1120: `!assert` is ignored without an SLD file
        !watch hl
        DEBUG "x;y"
        nop                     ; expect-bytes: 00
