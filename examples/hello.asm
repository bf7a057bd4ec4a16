; hello.asm: a greeting on the ZX Spectrum 48K, printed through the ROM.
;
; Build:  morvane examples/hello.asm hello.bin     (or hello.sna for a snapshot)
; From BASIC: load the code at 32768 ($8000) and start it with RANDOMIZE USR 32768.

CHAN_OPEN equ $1601             ; ROM: select the channel given in A
UPPER     equ 2                 ; channel 2 is the upper part of the screen
CHANS     equ $5C4F             ; system variable: where the channel data lies (0 before BASIC ran)
FONT      equ $3C00             ; the ROM's character set, 8 bytes a character, from code 32 on
SCREEN    equ $4000             ; top character row of the screen, first pixel line
ATTRS     equ $5800             ; colours of the top character row
INK_ON_WHITE equ $38            ; black ink on white paper

        org $8000

start:  ld hl,(CHANS)
        ld a,h
        or l
        jr z,bare               ; a snapshot started us: the ROM cannot print yet

        ld a,UPPER
        call CHAN_OPEN          ; print to the upper screen from now on
        ld hl,message
next:   ld a,(hl)
        or a                    ; the text ends with a zero byte
        jr z,done
        rst $10                 ; ROM: print the character in A
        inc hl
        jr next
done:   jr done                 ; stay here with the greeting on the screen

; Without the system variables that BASIC sets up, draw the text on the top row with the
; ROM's character set instead.
bare:   ld hl,ATTRS
        ld de,ATTRS+1
        ld bc,31
        ld (hl),INK_ON_WHITE
        ldir
        ld hl,message
        ld de,SCREEN
char:   ld a,(hl)
        cp 32                   ; stop at the first control code (the line end)
        jr c,done
        push hl
        ld l,a
        ld h,0
        add hl,hl
        add hl,hl
        add hl,hl
        ld bc,FONT
        add hl,bc               ; HL = the character's 8 bytes in the ROM
        push de
        ld b,8
pixels: ld a,(hl)
        ld (de),a
        inc hl
        inc d                   ; the next pixel line of a cell is 256 bytes further on
        djnz pixels
        pop de
        inc e                   ; next column
        pop hl
        inc hl
        jr char

message:
        db "Hello from morvane!", 13, 0
