        GLOBAL inner_b
        GLOBAL inner_a
inner_a: nop
inner_b: nop
