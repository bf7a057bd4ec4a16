; The sweeps cannot be used with object output; with both options only the first is named.
; options: gc-modules gc-libraries format=obj
    nop
; expect-error: -:-: E1159: `--gc-modules` cannot be used with object output
