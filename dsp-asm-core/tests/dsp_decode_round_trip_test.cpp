// The listing decoder against the lowering: the words of every encoding case
// decode to the record the lowering built for the same line, and encode back
// to themselves.

#include <gtest/gtest.h>

#include "dsp-56k/src/decode/dsp_decoder.hpp"
#include "dsp-56k/src/decode/dsp_encoder.hpp"
#include "dsp-asm-core/src/dsp_lower.hpp"
#include "dsp-asm-core/tests/dsp_encode_cases.hpp"

namespace dsp_asm_core {
namespace {

using dsp56k::DspInstruction;

// The fields only the decoder fills, and the length, cleared so that a
// decoded record compares with a lowered one.
DspInstruction machine_part(DspInstruction instruction) {
    instruction.mnemonic.clear();
    instruction.address = 0;
    instruction.raw_word = 0;
    instruction.raw_extension = 0;
    instruction.raw_third_word = 0;
    instruction.decode_status = 0;
    instruction.word_count = 1;
    return instruction;
}

void check_round_trip(const testing::EncodeCase& c) {
    const DspInstruction decoded = dsp56k::decode_dsp_instruction(c.words, 0x100);
    EXPECT_EQ(decoded.decode_status, 0);
    EXPECT_NE(decoded.mnemonic, "???");
    EXPECT_EQ(decoded.word_count, c.words.size());
    const auto encoded = dsp56k::encode_dsp_words(decoded);
    ASSERT_TRUE(encoded.has_value()) << dsp56k::dsp_encode_error_text(encoded.error());
    EXPECT_EQ(testing::words_text(std::vector<std::uint32_t>(encoded->begin(), encoded->end())),
              testing::words_text(c.words));

    const auto statements = testing::parse_line(c.line, c.short_immediates);
    ASSERT_EQ(statements.size(), 1u);
    testing::MapScope scope;
    scope.short_ok = c.short_addressing;
    auto lowered = lower_dsp_statement(statements[0], scope, c.short_immediates);
    ASSERT_TRUE(lowered.has_value());
    if (lowered->alu && lowered->alu->source1 && lowered->alu->source2 &&
        !dsp56k::encode_dsp_words(*lowered)) {
        std::swap(lowered->alu->source1, lowered->alu->source2);  // the multiply retry
    }
    EXPECT_EQ(machine_part(decoded), machine_part(*lowered));
}

TEST(DspDecodeRoundTrip, NonParallelCases) {
    for (const auto& c : testing::nonparallel_cases()) {
        SCOPED_TRACE(c.line);
        check_round_trip(c);
    }
}

TEST(DspDecodeRoundTrip, ParallelCases) {
    for (const auto& c : testing::parallel_cases()) {
        SCOPED_TRACE(c.line);
        check_round_trip(c);
    }
}

} // namespace
} // namespace dsp_asm_core
