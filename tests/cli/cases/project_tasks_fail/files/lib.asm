	GLOBAL print
	SECTION text
print:
	ld a, (hl)
	ret
