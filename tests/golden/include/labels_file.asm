; INCLUDE of a labels file checks that the image it names is unchanged, and assembles
; it either way. A header line that differs from the labels-file mark skips the check.
        org $8000
        INCLUDE "include/fresh.labels"
        INCLUDE "include/stale.labels"
        INCLUDE "include/gone.labels"
        INCLUDE "include/other_header.labels"
        db fresh, stale, gone, other
; expect-warning: 5:17: W1161: labels file `include/stale.labels` is stale: `four.bin` has been rebuilt since it was written
; expect-info: 6:17: I1162: labels file `include/gone.labels` names `gone.bin`, which cannot be read
; expect-bytes: 12 34 56 78
