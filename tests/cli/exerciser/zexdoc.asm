; ZEXDOC, the CP/M instruction exerciser, run as a `!test` block. The program is a CP/M
; BDOS of a few lines: function 2 prints the character in E, function 9 the string at DE
; (ended by `$`), both by appending the text to a buffer. The test sets up page zero (a
; HALT at the warm-boot address 0, where the exerciser jumps when it is done; a jump to the
; BDOS at 5) and passes when the buffer holds exactly the console output of a correct Z80:
; every group "OK", no "ERROR".
; Run with the exerciser's folder as an include directory:
;   morvane -I <testdata>/zex zexdoc.asm zexdoc.bin --test

output          equ $C000       ; the printed text, above the exerciser and below its stack
output_length   equ 2453        ; the recorded output, without the note line after it

        org $F000               ; the exerciser takes its stack top from the BDOS address
bdos    push af
        push de
        push hl
        ld a, c
        cp 2
        jr nz, .string
        ld a, e
        call print
        jr .done
.string cp 9
        jr nz, .done
.next   ld a, (de)
        cp '$'
        jr z, .done
        call print
        inc de
        jr .next
.done   pop hl
        pop de
        pop af
        ret

print   ld hl, (output_end)
        ld (hl), a
        inc hl
        ld (output_end), hl
        ret

output_end dw output

!test "zexdoc"
        init_mem 0, $76                 ; halt
        init_mem 5, $C3                 ; jp bdos
        init_mem 6, bdos & $FF
        init_mem 7, bdos >> 8
        init_mem addr=$0100, file="zexdoc.com"
        init_cycle_limit 50000000000
        jp $0100
        assert_mem addr=output, length=output_length, file="zexdoc.expected-output.txt"
        assert_mem output_end, (output + output_length) & $FF
        assert_mem output_end + 1, (output + output_length) >> 8
!endtest
