/*
 * Decodes instruction words and checks the cycle count computed from the decoded record. Both
 * steps are under test, so a misread operand can show up as a wrong count.
 */
#include "dsp-56k/src/decode/dsp_cycles.hpp"

#include <gtest/gtest.h>

#include "dsp-56k/src/decode/dsp_decoder.hpp"
#include "dsp-56k/tests/dsp_cycle_cases.hpp"

namespace dsp56k {
namespace {

// The decode status is dropped, so refused input is counted too: an empty span costs 1.
std::uint32_t cycles_of(std::span<const std::uint32_t> words) {
    return dsp_instruction_cycles(decode_dsp_instruction(words, 0));
}

TEST(DspCycles, CountsWhatTheEmulatedChipCounts) {
    for (const auto& c : testing::dsp_measured_cycle_cases()) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        const DspInstruction decoded = decode_dsp_instruction(c.words, 0);
        EXPECT_EQ(decoded.decode_status, 0);
        EXPECT_EQ(decoded.word_count, c.words.size());
        EXPECT_EQ(dsp_instruction_cycles(decoded), c.cycles);
    }
}

// The two JSET rows differ in the bit operand: an absolute address in its own word raises 3 cycles
// to 4.
TEST(DspCycles, BaseAndAddressingCycles) {
    const struct {
        const char* name;
        std::vector<std::uint32_t> words;
        std::uint32_t cycles;
    } cases[] = {
        {"nop", {0x000000}, 1},
        {"jmp (r0)", {0x0AE080}, 2},
        {"jmp $100", {0x0AF080, 0x000100}, 3},
        {"jset #3,x:(r0),$100", {0x0A60A3, 0x000100}, 3},
        {"jset #3,x:$1234,$100", {0x0A70A3, 0x001234, 0x000100}, 4},
        {"no word", {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cycles_of(c.words), c.cycles);
    }
}

} // namespace
} // namespace dsp56k
