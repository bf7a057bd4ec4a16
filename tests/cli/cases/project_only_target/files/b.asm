	db "b"
