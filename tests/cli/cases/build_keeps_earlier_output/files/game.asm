; the earlier build of this program wrote game.bin; this edit breaks it
	org $8000
start:	ld a,2
	call $1601
	ld a,
	rst $10
	ret
