	moveq #1,d0
	.56001
	rts
	.68000
	rts
