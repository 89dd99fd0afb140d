; Instructions above the 68000, the FPU and ColdFire.
        opt     p=68030
        cpu     68030
        move.l  (8,a0,d1.l*4),d0
        bfextu  d0{4:8},d1
        cas.l   d0,d1,(a0)
        pmove   tc,(a0)
        fpu     68882
        fmove.x fp0,fp1
        fadd.s  #1.5,fp0
        fbne    skip
        cpu     68040
        move16  (a0)+,(a1)+
        cinva   bc
skip:   cpu     68060
        lpstop  #$2700
        cpu     coldfire
        mac.w   d0.u,d1.l
        mvs.b   d0,d1
