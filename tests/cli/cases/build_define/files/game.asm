	org $8000
	ld a,BORDER
	out ($fe),a
	ld a,COLOUR
	ret
