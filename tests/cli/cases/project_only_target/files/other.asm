	db "other"
