; Data, alignment, symbols, structures and ORG.
        org     $1000
value   equ     $1234
other   =       value*2+(3<<4)
        xdef    entry
        xref    external
        rsreset
field1  rs.w    1
field2  rs.l    2
size    rs.b    0
entry:  dc.b    'abc',0
        cnop    0,4
        dcb.w   4,$ffff
        ds.l    2
        dc.x    1.5e10
        dc.d    -0.25
        dc.s    3.0
        jmp     external
        incbin  "missing.bin"
        include "missing.i"
        fail
