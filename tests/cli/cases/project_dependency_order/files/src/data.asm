	org $8000
	incbin "../font.bin"
	db "D"
