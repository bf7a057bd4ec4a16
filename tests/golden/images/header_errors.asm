; Image-header statements that fail are reported at their line and dropped; the
; settings stored before the failure stay stored, and assembly goes on.
        org $8000
        ret                                 ; expect-bytes: C9
        !nex frobnicate 1                   ; expect-error: 5:14: E1053: unknown `!nex` option `frobnicate`
        !nex 5                              ; expect-error: 6:14: E1054: expected a `!nex` option, found `5`
        !nex bank 112                       ; expect-error: 7:19: E1222: bank 112 has no place in the NEX header's 112-bank bitmap
        !nex bank 300                       ; expect-warning: 8:19: W1011: value 300 truncated to 8 bits ($2C)
        !nex border 8                       ; expect-error: 9:21: E1240: `!nex border` 8 out of range 0..7
        !nex cfg 8                          ; expect-error: 10:18: E1240: `!nex cfg` 8 out of range 0..7
        !nex version V1.4
        !nex screen 1                       ; expect-error: 12:21: E1117: `!nex screen` is not supported
        !nex screen vga, "x.scr"            ; expect-error: 13:21: E1231: unknown screen kind `vga`; expected `layer2`, `ula`, `lores`, `hires`, `hicolour`, `layer2_320`, `layer2_640` or `tilemap`
        !nex screen ula, title              ; expect-error: 14:26: E1005: syntax error: expected a quoted file name, found `title`
        !nex screen ula, "no_such_file.scr" ; expect-error: 15:27: E1004: file not found: `no_such_file.scr`
        !nex palette $C000                  ; expect-error: 16:14: E1005: syntax error: `!nex palette` needs a `!nex screen` above it
        !nex copper "no_such.cop"           ; expect-error: 17:22: E1004: file not found: `no_such.cop`
        !nex screen hires, 9                ; expect-error: 18:28: E1009: value 9 out of range
        !nex screen tilemap, 1, 2 3, 4      ; expect-error: 19:33: E1005: syntax error
        !nex sp                             ; expect-error: 20:14: E1005: syntax error
        !sna bc 5                           ; expect-error: 21:14: E1052: unknown `!sna` option `bc`
        !sna 5                              ; expect-error: 22:14: E1055: expected a `!sna` option, found `5`
        !sna sp                             ; expect-error: 23:14: E1005: syntax error
        !sna sp 1, pc 2                     ; expect-error: 24:18: E1005: syntax error
        !tlx kind app                       ; expect-error: 25:19: E1213: unknown `!tlx kind` `app`
        !tlx entry 5                        ; expect-error: 26:20: E1212: expected a `!tlx` option, found `5`
        !tlx size 5                         ; expect-error: 27:14: E1211: unknown `!tlx` option `size`
        !tlx 5                              ; expect-error: 28:14: E1212: expected a `!tlx` option, found `5`
        !tlx page 300                       ; expect-warning: 29:19: W1011: value 300 truncated to 8 bits ($2C)

; The expectation of line 11 stands here: its quoted `v1.4` would otherwise be found in
; the comment of that line, and the caret placed there.
; expect-error: 11:22: E1114: invalid NEX version `v1.4`: expected V1.2 or V1.3
