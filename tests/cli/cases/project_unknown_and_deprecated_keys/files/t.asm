	org $8000
	nop
