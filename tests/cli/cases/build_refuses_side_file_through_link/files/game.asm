; a ZX Spectrum program: open the upper screen, print "A", return
	org $8000
start:	ld a,2
	call $1601
	ld a,'A'
	rst $10
	ret
