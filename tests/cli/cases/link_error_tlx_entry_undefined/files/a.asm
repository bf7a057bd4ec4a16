; The `!tlx entry` label is defined nowhere in the link.
    !tlx entry main
    SECTION code
    ret
