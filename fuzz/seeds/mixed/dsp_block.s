	moveq #1,d0
	dsp
	nop
	enddsp
	rts
