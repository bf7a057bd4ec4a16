; `start` is only a local label, so it names nothing the link defines.
    SECTION code
start:
    ret
