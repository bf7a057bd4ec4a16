	ld a,(
