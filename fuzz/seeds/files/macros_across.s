	include "f1.i"
	move.w #v1,d0
	incbin "f2.i",1,2
	mac 3
	rts
@@
v1	equ 1
mac	macro
	dc.w \1
	include "f3.i"
	endm
@@
ABCDEFGH
@@
	nop
