	db "a"
