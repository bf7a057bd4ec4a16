; The Z80N instructions with the device that enables them, and the T-states they add.
; options: device=zxnext
        ldix                    ; expect-bytes: ED A4
        ldws                    ; expect-bytes: ED A5
        ldirx                   ; expect-bytes: ED B4
        ldirscale               ; expect-bytes: ED B6
        lddx                    ; expect-bytes: ED AC
        lddrx                   ; expect-bytes: ED BC
        ldpirx                  ; expect-bytes: ED B7
        outinb                  ; expect-bytes: ED 90
        mul d,e                 ; expect-bytes: ED 30
        mul de                  ; expect-bytes: ED 30
        swapnib                 ; expect-bytes: ED 23
        mirror                  ; expect-bytes: ED 24
        mirror a                ; expect-bytes: ED 24
        nextreg $07,a           ; expect-bytes: ED 92 07
        nextreg $07,3           ; expect-bytes: ED 91 07 03
        pixeldn                 ; expect-bytes: ED 93
        pixelad                 ; expect-bytes: ED 94
        setae                   ; expect-bytes: ED 95
        test 5                  ; expect-bytes: ED 27 05
        bsla de,b               ; expect-bytes: ED 28
        bsra de,b               ; expect-bytes: ED 29
        bsrl de,b               ; expect-bytes: ED 2A
        bsrf de,b               ; expect-bytes: ED 2B
        brlc de,b               ; expect-bytes: ED 2C
        add hl,a                ; expect-bytes: ED 31
        add de,a                ; expect-bytes: ED 32
        add bc,a                ; expect-bytes: ED 33
        add hl,$10              ; expect-bytes: ED 34 10 00
        add de,there            ; expect-bytes: ED 35 50 00
        add bc,$1234            ; expect-bytes: ED 36 34 12
        push $1234              ; expect-bytes: ED 8A 12 34
        push there              ; expect-bytes: ED 8A 00 50
        jp (c)                  ; expect-bytes: ED 98
there:  ld hl,_tstates          ; expect-bytes: 21 AD 01
        add sp,5
        bsla hl,b
; 16+14+21+21+16+21+21+16 + 8*5 + 17+20 + 8*3 + 11 + 8*5 + 8*3 + 16*3 + 23*2 + 13 = 429 ($1AD)
; expect-error: 37:16: E1008: invalid instruction
; expect-error: 38:9: E1005: syntax error
