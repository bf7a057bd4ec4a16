; Expansions nest up to 64 deep: a macro that invokes itself, directly or through another
; macro, stops at the limit with one error at the line that invokes it.
        org $8000
        macro forever
        nop
        forever
        endm
        forever                 ; expect-bytes: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
        macro ping
        pong
        endm
        macro pong
        ping
        endm
        ping
        ; Failed expansions leave nothing behind in the queue: after 70 of them a macro
        ; still expands.
        macro broken
        ld a, "no"
        endm
        rep 70, nop             ; expect-bytes: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
        macro fine
        ld a, 1
        endm
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        broken
        fine                    ; expect-bytes: 3E 01
; What the file gives:
; expect-error: 6:9: E1116: macro `forever` exceeds the nesting limit of 64
; expect-error: 13:9: E1116: macro `ping` exceeds the nesting limit of 64
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
; expect-error: 19:15: E1008: invalid instruction
