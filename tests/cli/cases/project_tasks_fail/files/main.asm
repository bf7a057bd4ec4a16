	EXTERN print
	GLOBAL start
	SECTION code
start:
	ld hl, 5
	call print
	ret
