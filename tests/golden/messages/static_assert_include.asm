; A failing assertion of an included file is reported at its own line, and `{_file}` in
; its message names that file.
; options: include=include
        INCLUDE "asserts.asm"
        !static_assert 0, "main {_file}"
; expect-error: include/asserts.asm:2:9: E1228: static assertion failed: `0`, from include/asserts.asm
; expect-error: 5:9: E1228: static assertion failed: `0`, main static_assert_include.asm
