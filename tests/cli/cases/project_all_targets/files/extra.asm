	db "extra"
