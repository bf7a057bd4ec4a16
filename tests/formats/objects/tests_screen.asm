; A source without SECTION that starts at an ORG, for the Next: `!test` blocks with every step
; kind and operand form, the loading screen with its palette and copper list, and the
; image-header options an object keeps for the link.
        org     $8000
start:  ld      a, 5
        ld      hl, buffer
        ret
buffer: ds      4
stack   equ     start + $100
        !nex    border 2
        !nex    bar 1, 2
        !nex    pc start
        !nex    sp stack
        !nex    screen layer2
        !nex    palette "palette.bin"
        !nex    copper "copper.bin"
        !tlx    kind executable
        !tlx    entry start
        !tlx    relocatable
        !tlx    page 3
        !tests_ready start
        !test   "steps" {
        init_reg a, 1
        init_reg hl, buffer + 2
        init_mem buffer, $12
        init_mem addr=buffer, length=3, fill=7
        init_mem phys=$20000, length=2, fill=1
        init_cycle_limit 2000
        call    start
        halt
        assert_reg a, 5
        assert_mem addr=$9000, file="span.bin", file_offset=1, length=3
        assert_checksum addr=buffer, length=4, value=$12345678
        assert_cycles 100
        }
        !test   "empty" {
        halt
        }
