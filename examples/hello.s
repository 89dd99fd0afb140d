; hello.s - writes a greeting into HELLO.TXT through GEMDOS file calls and
; ends with Pterm(0). Build it with:  re-rov examples/hello.s

	section	data
name:		dc.b	'HELLO.TXT',0
greeting:	dc.b	'Hello from re-rov!',13,10
greeting_end:
length		equ	greeting_end-greeting

	section	text
start:	clr.w	-(sp)			; Fcreate(name, 0): a plain file
	pea	name
	move.w	#$3c,-(sp)
	trap	#1
	addq.l	#8,sp
	move.w	d0,d7			; the file handle, or a negative error
	bpl.s	created
	move.w	#1,-(sp)		; Pterm(1): the file could not be made
	move.w	#$4c,-(sp)
	trap	#1

created:
	pea	greeting		; Fwrite(handle, length, buffer)
	move.l	#length,-(sp)
	move.w	d7,-(sp)
	move.w	#$40,-(sp)
	trap	#1
	lea	12(sp),sp

	move.w	d7,-(sp)		; Fclose(handle)
	move.w	#$3e,-(sp)
	trap	#1
	addq.l	#4,sp

	clr.w	-(sp)			; Pterm(0)
	move.w	#$4c,-(sp)
	trap	#1
