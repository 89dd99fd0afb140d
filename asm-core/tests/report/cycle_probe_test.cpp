/*
 * Checks CycleProbe, which emits single 68000 instructions into a byte buffer, and last_cycles,
 * which times the newest one. The emit calls append bytes and move `last` to the offset where the
 * instruction starts; last_cycles decodes from there and gives nullopt when it finds no complete
 * instruction.
 */
#include "asm-core/src/report/cycle_probe.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace asm_core {
namespace {

TEST(CycleProbe, EncodesLikeThePeerAssembler) {
    struct ProbeEncodingCase {
        const char* name;
        void (*emit)(CycleProbe&);
        std::vector<std::uint8_t> bytes;
    };
    // Register arguments use their low three bits, so 9 and 10 encode as d1 and d2, and trap 17
    // becomes 1, giving 4E 41.
    const std::vector<ProbeEncodingCase> cases = {
        {"add.l d1,d2 from registers 9 and 10", [](CycleProbe& p) { p.add_l(9, 10); }, {0xD4, 0x81}},
        {"moveq #-1,d3", [](CycleProbe& p) { p.moveq(-1, 3); }, {0x76, 0xFF}},
        {"lea 4.l,a1", [](CycleProbe& p) { p.lea_abs(4, 1); }, {0x43, 0xF9, 0, 0, 0, 4}},
        {"sub.l d0,d7", [](CycleProbe& p) { p.sub_l(0, 7); }, {0x9E, 0x80}},
        {"move.w d2,d3", [](CycleProbe& p) { p.move_w(2, 3); }, {0x36, 0x02}},
        {"trap #17 wraps to 1", [](CycleProbe& p) { p.trap(17); }, {0x4E, 0x41}},
    };
    for (const ProbeEncodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        CycleProbe probe;
        c.emit(probe);
        EXPECT_EQ(probe.bytes, c.bytes);
        EXPECT_EQ(probe.last, 0U);
    }
}

TEST(CycleProbe, TimesTheLatestInstruction) {
    CycleProbe probe;
    EXPECT_EQ(last_cycles(probe), std::nullopt);
    probe.nop();
    EXPECT_EQ(last_cycles(probe), 4U);

    // With the first nop at offset 0, three more land at 2, 4 and 6: 8 bytes, `last` at 6.
    probe.nops(3);
    EXPECT_EQ(probe.bytes.size(), 8U);
    EXPECT_EQ(probe.last, 6U);

    probe.jsr_abs(0x1000);
    probe.word(0x1234);  // an extension word, not a new instruction
    EXPECT_EQ(probe.last, 8U);
    EXPECT_EQ(last_cycles(probe), 20U);

    // word() leaves `last` alone, so it is set by hand to the JSR opcode at offset 2.
    CycleProbe cut;
    cut.nop();
    cut.word(0x4EB9);
    cut.last = 2;  // a JSR whose address words are missing
    EXPECT_EQ(last_cycles(cut), std::nullopt);

    CycleProbe jsr_alone;
    jsr_alone.word(0x4EB9);
    jsr_alone.last = 0;  // only the JSR opcode word
    EXPECT_EQ(last_cycles(jsr_alone), std::nullopt);

    CycleProbe illegal_probe;
    illegal_probe.illegal();
    EXPECT_EQ(last_cycles(illegal_probe), 4U);
}

}  // namespace
}  // namespace asm_core
