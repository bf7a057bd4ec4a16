	org $8000
	db "F"
