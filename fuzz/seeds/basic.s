; A small program with data, sections and forward references.
        section text
start:  lea     message(pc),a0
        move.l  #message,d0
        moveq   #10,d1
loop:   move.b  (a0)+,d2
        dbra    d1,loop
        bsr.s   done
        pea     0.w
        move.w  #$4c,-(sp)
        trap    #1
done:   rts
        section data
message: dc.b   "hello",13,10,0
        even
table:  dc.w    1,2,3,start-table
        dc.l    done,message+4
        section bss
buffer: ds.b    256
        end
