	org $8000
start:	ld a,1
	ret
