	pushcpu dsp56k
one: nop
	popcpu
	pushcpu dsp56k
two: nop
	popcpu
	dc.w two
