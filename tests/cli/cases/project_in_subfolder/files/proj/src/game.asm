	include "defs.inc"
	db VALUE
