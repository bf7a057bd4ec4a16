    GLOBAL tail_here
    GLOBAL second_here
    SECTION tail, last
tail_here:
    db $E0
    SECTION second
second_here:
    db $C0, $C1, $C2
