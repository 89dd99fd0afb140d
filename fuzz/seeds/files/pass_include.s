m	macro
	include "f1.i"
	endm
	m
@@
	rept 1
	include "f1.i"
	endr
