	ld a,300
