; DEVICE selects the machine (lower-cased; the Next turns on Z80N), `!target` is its older
; spelling, and FORMAT picks the output kind by any of its names.
        !device ZXNEXT
        org $8000
        nextreg 7, 3
        !message "{_device} {_format}"
        !format HEX
        !format nex
        !message "{_format}"
        !format elf
        !format hex
        !message "{_format}"
        !format sna
        !message "{_format}"
        !format intelhex
        !message "{ _Format }"
        !target zx128
        !message "{_device}"
        !device spectrum
        !message "{_device}"
        !device
; expect-bytes: ED 91 07 03
; expect-message: 6:18: M1056: zxnext binary
; expect-message: 9:18: M1056: nex
; expect-error: 10:17: E1135: unknown output format `elf`
; expect-message: 12:18: M1056: intelhex
; expect-message: 14:18: M1056: sna
; expect-message: 16:18: M1056: intelhex
; expect-warning: 17:9: W1103: `!target` is deprecated; use `!device`
; expect-message: 18:18: M1056: zx128
; expect-warning: 19:17: W1129: unknown device `spectrum`
; expect-message: 20:18: M1056: spectrum
; expect-error: 21:9: E1014: unexpected end of line
