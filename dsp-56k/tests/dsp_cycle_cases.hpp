#pragma once

// Instruction words with the instruction cycles an emulated DSP56001 counts
// for them (its debugger shows clock cycles, twice these), shared by the
// cycle test and the test that runs the emulator.

#include <cstdint>
#include <span>
#include <vector>

namespace dsp56k::testing {

struct DspCycleCase {
    std::vector<std::uint32_t> words;
    std::uint32_t cycles;
};

inline std::span<const DspCycleCase> dsp_measured_cycle_cases() {
    static const std::vector<DspCycleCase> cases = {
        {{0x200040}, 1},            // add x0,a
        {{0xF098D2}, 1},            // mac with an X:Y move
        {{0x301200}, 1},            // move #$12,r0
        {{0x05E039}, 1},            // movec x:(r0),sr
        {{0x037041}, 1},            // tgt x0,a r0,r1
        {{0x018058}, 1},            // div y0,b
        {{0x01DB15}, 1},            // norm r3,a
        {{0x00FEB8}, 1},            // andi #$fe,mr
        {{0x56F400, 0x123456}, 2},  // long immediate: one extra cycle, not two
        {{0x44F800}, 2},            // -(r0)
        {{0x44E800}, 2},            // (r0+n0)
        {{0x547000, 0x00FFEB}, 2},  // absolute address
        {{0x0A6001}, 2},            // bclr #1,x:(r0)
        {{0x044811}, 2},            // lua
        {{0x060AA0}, 2},            // rep #10
        {{0x066020}, 2},            // rep x:(r0)
        {{0x084420}, 2},            // movep x:$ffe0,x0
        {{0x08E0A0}, 2},            // movep x:(r0),x:$ffe0
        {{0x0AE080}, 2},            // jmp (r0)
        {{0x0AE0AA}, 2},            // jeq (r0)
        {{0x00000C}, 2},            // rts
        {{0x000004}, 2},            // rti
        {{0x000084}, 2},            // reset
        {{0x0A7023, 0x00FFE4}, 3},  // bset on an absolute address
        {{0x0B7021, 0x001234}, 3},  // btst on an absolute address
        {{0x0AA981, 0x000005}, 3},  // jclr: the jump address adds nothing
        {{0x0BA9A2, 0x001234}, 3},  // jsset
        {{0x07D884}, 3},            // movem p:(r0)+,x0
        {{0x08D860}, 3},            // movep p:(r0)+,x:$ffe0
        {{0x08F4BE, 0x000C00}, 3},  // movep #$c00,x:$fffe
        {{0x060580, 0x000012}, 3},  // do #5,$13
        {{0x06C400, 0x00001F}, 3},  // do x0,$20
        {{0x0BF080, 0x001234}, 3},  // jsr $1234
        {{0x0AF080, 0x000100}, 3},  // jmp $100
        {{0x000006}, 4},            // swi
        {{0x00008C}, 1},            // enddo
        {{0x000087}, 1},            // stop
        {{0x000086}, 1},            // wait
        {{0x200000}, 1},            // move without moves
        {{0x0C0100}, 2},            // jmp <$100: a short address costs nothing
        {{0x44A000}, 1},            // move x:<$20,x0
        {{0x0AA423}, 2},            // bset #3,x:<<$ffe4
        {{0x0BCE65}, 2},            // btst #5,a
        {{0x4AE800}, 2},            // move l:(r0+n0),ab
        {{0x067920}, 3},            // rep x:-(r1)
        {{0x07F084, 0x001234}, 4},  // movem p:$1234,x0
        {{0x05F439, 0x000123}, 2},  // movec #$123,sr: the long immediate
        {{0x05F039, 0x001234}, 2},  // movec x:$1234,sr
        {{0x08F060, 0x001234}, 4},  // movep p:$1234,x:$ffe0
        {{0x10B000, 0x001234}, 2},  // move x:$1234,x0 a,y0
        {{0x10B400, 0x000100}, 2},  // move #$100,x0 a,y0
        {{0x067000, 0x000100, 0x000200}, 4},  // do x:$100: three words
    };
    return cases;
}

} // namespace dsp56k::testing
