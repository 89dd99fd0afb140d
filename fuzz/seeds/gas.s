/* GNU-style syntax with register prefixes. */
        .text
        .globl  main
main:   movel   %sp@(4),%d0
        addl    #1,%d0
        lea     %pc@(data),%a0
        jsr     %a0@
        rts
        .data
data:   .long   main, 42
        .ascii  "text\n"
        .byte   1,2,3
        .align  2
        .section .rodata
        .short  0x1234
