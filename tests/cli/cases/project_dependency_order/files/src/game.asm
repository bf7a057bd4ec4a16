	org $8000
	incbin "../data.bin"
	db " ", __NAME__, " ", __VERSION__
