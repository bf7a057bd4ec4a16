    LIBRARY early
inside:
    nop
    ENDMODULE
outside:
    nop
