    GLOBAL inner_b
    GLOBAL inner_a
    KEEP inner_k
