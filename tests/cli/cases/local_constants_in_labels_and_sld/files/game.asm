; Local constants are listed under the label they belong to, as local labels are.
        ORG $8000
start:  ld a, .speed
        GLOBAL .speed
        GLOBAL .loop
.speed  EQU 3
.loop   jr .loop
        MODULE ui
draw:   ld a, .width
        GLOBAL .width
.width  = 32
        ENDMODULE
