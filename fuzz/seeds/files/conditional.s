	ifd X
	include "f2.i"
	else
	include "f1.i"
	endc
	dc.l lab
@@
lab	dc.w 1
@@
	nop
