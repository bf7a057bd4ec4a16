	org $8000
	ld a,2
	jp missing
	ld q,1
	ret
