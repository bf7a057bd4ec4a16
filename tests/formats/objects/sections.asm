; Sections of each placement rule with their attributes and reserved runs, symbols of each
; kind and binding, relocations of each kind, differences, lines and annotations.
        EXTERN  print
        EXTERN  far
        GLOBAL  start
        GLOBAL  LIMIT
        KEEP    spare
LIMIT   equ     16
NAME    equ     "game"
start:  ld      hl, table+2         ; Abs16 to a label of another section
        call    print               ; Abs16 to an EXTERN, from a call
        jr      far                 ; Rel8 to an EXTERN
        djnz    spare               ; Rel8 to a label of another section
        jp      start               ; Abs16 to a label of its own section
.loop:  ld      a, start            ; Abs8
        ld      a, table & 255      ; Lo8
        ld      a, table >> 8       ; Hi8
        ld      a, _page(start)     ; Page8
        ld      a, _bank(table)     ; Bank8
        ld      a, _slot(table)     ; Slot8
        ld      hl, _window(table)  ; Window16
        ld      hl, _run(ram)       ; Run16
        ld      de, _load(ram)      ; Load16
        ld      bc, _size(ram)      ; RegionSize16
        !assert a = 1
        SECTION fixed, page=40, window=3
spare:  ret
        SECTION vars, write, region="ram", header, align=256
table:  db      1
        rs      4
        db      2
        rs      3
TABLE_END equ   table + 9
        SECTION boot, at=$8000, gc_root, keep
        dw      far - start         ; Abs16 difference
        db      table - start       ; Abs8 difference
        ld      a, (ix + table - start)  ; Disp8 difference
        db      (far - start) & 255 ; Lo8 difference
        db      (far - start) >> 8  ; Hi8 difference
        !debug  "boot"
        SECTION tail, last, straddle, zero
        rs      2
        SECTION shared, default, merge, page_align
        MODULE  m
inner:  nop
.local: !watch  hl
        ENDMODULE
        SECTION extra, append
        db      TABLE_END
