; A script block over several lines that fails ends the reading of its file: its
; error lies at the failing line of the script, blank lines counted.
  org $8000
  db 1
  !vesk {
    local total = 0

    for i = 1, 3 do
      total = total + i
    end
    total = total .. {}
  }
  db 2
; expect-bytes: 01
; expect-error: 11:1: E1200: Vesk script error: attempt to concatenate a table value
