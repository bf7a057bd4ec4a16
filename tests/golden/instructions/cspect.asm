; The CSpect emulator instructions with the cspect switch; they add no T-states.
; options: cspect
        break                   ; expect-bytes: FD 00
        exit                    ; expect-bytes: DD 00
        ld a,_tstates           ; expect-bytes: 3E 00
; expect-warning: 3:9: W1068: code at $0000 is in ROM on `zx48`
