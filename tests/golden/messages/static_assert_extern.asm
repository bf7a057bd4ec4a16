; A name declared EXTERN has no value before linking: an assertion that reads it is refused,
; unless the name only stands inside a pseudo-call's parentheses.
; options: format=obj
        EXTERN ext
        !static_assert ext > 0
        !static_assert 1 + @ext
        !static_assert 1, "fine"
; expect-no-bytes
; expect-error: 5:9: E1229: `!static_assert` names `ext`, which is EXTERN and has no value until link
; expect-error: 6:9: E1229: `!static_assert` names `@ext`, which is EXTERN and has no value until link
