// The FPU encoder's reading of GNU syntax's fused size letters: the row's
// letters, X on the one- and two-operand operations whose rows give none
// (also on words too long for the parser to fold), and the operations
// that keep other letters.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "asm-core/src/driver/assemble_in_memory.hpp"
#include "asm-core/tests/support/assembly_outcome.hpp"

namespace asm_core {
namespace {

TEST(FpuEncoder, GnuFusedSizeLettersFoldOntoTheOperation) {
    struct Case {
        std::string_view line;
        std::vector<std::uint8_t> bytes;  // empty: refused with `message`
        std::string_view message;
    };
    // The words GNU as writes, with its bytes.
    const Case cases[] = {
        {"fsinx\tfp0,fp1", {0xF2, 0x00, 0x00, 0x8E}, {}},
        {"fintrzx\tfp1", {0xF2, 0x00, 0x04, 0x83}, {}},
        {"fsgldivx\tfp2,fp3", {0xF2, 0x00, 0x09, 0xA4}, {}},
        {"fsglmulx\tfp2,fp3", {0xF2, 0x00, 0x09, 0xA7}, {}},
        {"ftstd\t(a0)", {0xF2, 0x10, 0x54, 0x3A}, {}},
        {"ftstl\td1", {0xF2, 0x01, 0x40, 0x3A}, {}},
        {"faddp\t(a0),fp1", {0xF2, 0x10, 0x4C, 0xA2}, {}},
        {"fnegb\td0,fp2", {0xF2, 0x00, 0x59, 0x1A}, {}},
        {"fmovex\tfp1,fp2", {0xF2, 0x00, 0x05, 0x00}, {}},
        {"fmoveml\t(a0),fpcr", {0xF2, 0x10, 0x90, 0x00}, {}},
        {"fmovemx\t(a7)+,fp0-fp3", {0xF2, 0x1F, 0xD0, 0xF0}, {}},
        // The count names the word as written.
        {"fsinx\tfp0,fp1,fp2", {}, "FSINX takes at most 2 operands"},
        {"fsgldivx\tfp0,fp1,fp2", {}, "FSGLDIVX takes at most 2 operands"},
        // Letters the encoder does not fold, though GNU as takes them.
        {"fsins\tfp0,fp1", {}, "unknown mnemonic 'fsins'"},
        {"fetoxx\tfp0,fp1", {}, "unknown mnemonic 'fetoxx'"},
        {"fsincosx\tfp0,fp1:fp2", {}, "unknown mnemonic 'fsincosx'"},
        {"ftstb\t(a0)", {}, "unknown mnemonic 'ftstb'"},
    };
    AssembleOptions options = testing_support::raw_options(Dialect::Gas);
    options.cpu = m68k::CpuKind::M68020;
    options.fpu_kind = FpuKind::M68881;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line));
        auto result = assemble_in_memory(fmt::format("\t{}\n", c.line), "t.s", options);
        if (c.bytes.empty()) {
            ASSERT_FALSE(result.has_value());
            ASSERT_EQ(result.error().diagnostics.size(), 1u);
            EXPECT_EQ(result.error().diagnostics[0].message, c.message);
            EXPECT_EQ(result.error().diagnostics[0].line, 1u);
            continue;
        }
        ASSERT_TRUE(result.has_value()) << testing_support::failure_text(result.error());
        EXPECT_EQ(result->bytes, c.bytes);
        EXPECT_TRUE(result->diagnostics.empty());
    }
}

}  // namespace
}  // namespace asm_core
