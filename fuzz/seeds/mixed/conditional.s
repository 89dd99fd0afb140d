	if 0
	.56001
one: nop
	.68000
	endif
	dc.w 5
	.56001 packed
	move #1,x0
	.68000
