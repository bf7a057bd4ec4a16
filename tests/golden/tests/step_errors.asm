; Errors of the step directives, each at its statement; a failing step records nothing
; and the block stays open.
  org $8000
  init_reg a, 5                           ; expect-error: 4:3: E1122: `init_reg` outside a `!test` block
!test t
  init_reg af', 0                         ; expect-error: 6:17: E1005: syntax error: expected a register
  init_reg a 5                            ; expect-error: 7:12: E1005: syntax error
  init_reg (hl), 1                        ; expect-error: 8:18: E1005: syntax error: expected a register
  assert_reg                              ; expect-error: 9:3: E1014: unexpected end of line
  init_mem $8000, fill=0                  ; expect-error: 10:3: E1107: cannot mix positional and `name=value` arguments on `init_mem`
  init_mem addr=$8000, length=4, fill=$FF, phys=0  ; expect-error: 11:12: E1110: `addr` and `phys` cannot both be given on `init_mem`
  init_mem addr=$8000, fill=$FF           ; expect-error: 12:3: E1109: `init_mem` requires `length`
  init_mem length=4, fill=$FF             ; expect-error: 13:3: E1109: `init_mem` requires `addr` or `phys`
  init_mem addr=$8000, length=4           ; expect-error: 14:3: E1109: `init_mem` requires `fill` or `file`
  init_mem addr=$8000, length=4, fill=1, file="step_errors.asm"  ; expect-error: 15:34: E1110: `fill` and `file` cannot both be given on `init_mem`
  init_mem addr=$8000, size=4             ; expect-error: 16:24: E1105: unknown option `size` for `init_mem`: expected one of addr, phys, length, fill, file, file_offset
  init_mem addr=$8000, length=4, length=5  ; expect-error: 17:24: E1106: duplicate option `length` on `init_mem`
  init_mem addr=$8000, length=4, file=data.bin  ; expect-error: 18:39: E1005: syntax error: expected a quoted file name after `file=`
  init_mem addr=$8000, length=4, file="no_such_file.bin"  ; expect-error: 19:40: E1004: file not found: `no_such_file.bin`
  assert_checksum addr=$8000, length=16   ; expect-error: 20:3: E1109: `assert_checksum` requires `value` or `file`
  assert_checksum addr=$8000, length=16, value=1, file="step_errors.asm"  ; expect-error: 21:42: E1110: `value` and `file` cannot both be given on `assert_checksum`
  assert_checksum $8000                   ; expect-error: 22:3: E1108: expected an option name for `assert_checksum`: one of addr, phys, length, file, file_offset, value
  assert_cycles                           ; expect-error: 23:3: E1005: syntax error
  init_cycle_limit                        ; expect-error: 24:3: E1005: syntax error
  halt
!endtest
!endtest                                  ; expect-error: 27:1: E1005: syntax error: `!endtest` without `!test`
!tests_ready start                        ; expect-error: 28:1: E1226: `!tests_ready` requires object output
; expect-no-bytes
