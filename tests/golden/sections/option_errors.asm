; SECTION's grammar errors and its conflict rules, each rule checked before the later ones.
    SECTION
    SECTION 5
    SECTION s, bogus
    SECTION s, 7
    SECTION s, code=1
    SECTION s, align
    SECTION s, code, code
    SECTION s, zero, merge, append     ; the first rule wins
    SECTION s, append, zero
    SECTION s, window=255
    SECTION s, default, last
    SECTION s, default, page=3
    SECTION s, default, at=$8000
    SECTION s, default, region="r"
    SECTION s, default, append
    SECTION s, append, page=1
    SECTION s, append, at=1
    SECTION s, append, region="r"
    SECTION s, append, last
    SECTION s, page=1, at=2
    SECTION s, page=1, region="r"
    SECTION s, at=1, region="r"
    SECTION s, at=1, window=2
    SECTION s, at=1, header
    SECTION s, window=1, straddle
    SECTION s, region="r", window=1
    SECTION s, default, window=1
    SECTION s, header
    SECTION s, append, window=1
    SECTION s, append, straddle
    SECTION s, append, page_align
    SECTION s, region=5
    SECTION s, page=$10000
    SECTION s, at=-1
    MODULE m
    SECTION s
    ENDMODULE
; expect-no-bytes
; expect-error: 2:5: E1152: expected a section name, found `nothing`
; expect-error: 3:13: E1152: expected a section name, found `5`
; expect-error: 4:16: E1105: unknown option `bogus` for `SECTION`: expected one of code, write, zero, straddle, gc_root, merge, page_align, last, header, default, keep, append, align, page, at, window, region
; expect-error: 5:5: E1108: expected an option name for `SECTION`: one of code, write, zero, straddle, gc_root, merge, page_align, last, header, default, keep, append, align, page, at, window, region
; expect-error: 6:16: E1150: `code` takes no value
; expect-error: 7:16: E1151: `align` requires a value
; expect-error: 8:16: E1106: duplicate option `code` on `SECTION`
; expect-error: 9:13: E1153: conflicting options on section `s`: `zero` and `merge`
; expect-error: 10:13: E1153: conflicting options on section `s`: `append` and `zero`
; expect-error: 11:23: E1240: `window=` 255 out of range 0..254
; expect-error: 12:13: E1153: conflicting options on section `s`: `default` and `last`
; expect-error: 13:13: E1153: conflicting options on section `s`: `default` and `page=`
; expect-error: 14:13: E1153: conflicting options on section `s`: `default` and `at=`
; expect-error: 15:13: E1153: conflicting options on section `s`: `default` and `region=`
; expect-error: 16:13: E1153: conflicting options on section `s`: `append` and `default`
; expect-error: 17:13: E1153: conflicting options on section `s`: `append` and `page=`
; expect-error: 18:13: E1153: conflicting options on section `s`: `append` and `at=`
; expect-error: 19:13: E1153: conflicting options on section `s`: `append` and `region=`
; expect-error: 20:13: E1153: conflicting options on section `s`: `append` and `last`
; expect-error: 21:13: E1153: conflicting options on section `s`: `page=` and `at=`
; expect-error: 22:13: E1153: conflicting options on section `s`: `page=` and `region=`
; expect-error: 23:13: E1153: conflicting options on section `s`: `at=` and `region=`
; expect-error: 24:13: E1153: conflicting options on section `s`: `at=` and `window=`
; expect-error: 25:13: E1153: conflicting options on section `s`: `header` with no `region=`
; expect-error: 26:13: E1153: conflicting options on section `s`: `window=` and `straddle`
; expect-error: 27:13: E1153: conflicting options on section `s`: `region=` and `window=`
; expect-error: 28:13: E1153: conflicting options on section `s`: `default` and `window=`
; expect-error: 29:13: E1153: conflicting options on section `s`: `header` with no `region=`
; expect-error: 30:13: E1153: conflicting options on section `s`: `append` and `window=`
; expect-error: 31:13: E1153: conflicting options on section `s`: `append` and `straddle`
; expect-error: 32:13: E1153: conflicting options on section `s`: `append` and `page_align`
; expect-error: 33:23: E1005: syntax error
; expect-error: 34:21: E1240: `page=` 65536 out of range 0..65535
; expect-error: 35:20: E1240: `at=` -1 out of range 0..65535
; expect-error: 37:13: E1154: SECTION is not allowed inside a MODULE
