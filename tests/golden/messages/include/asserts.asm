; Included by static_assert_include.asm.
        !static_assert 0, "from {_file}"
