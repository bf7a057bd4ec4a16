	dw $
	include "one.inc"
	include "two.inc"
