; Macros, repeats, conditionals and local labels.
push    macro
        move.\0 \1,-(sp)
        endm
count   set     0
        rept    4
count   set     count+1
        push.w  #count
        endr
        ifeq    count-4
        nop
        else
        illegal
        endc
        ifd     undefined_name
        rts
        endc
1:      subq.w  #1,d0
        bne.s   1b
.local: bra.s   .local
        irp     reg,d0,d1,d2
        clr.l   \reg
        endr
