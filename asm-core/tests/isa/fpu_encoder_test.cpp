// The FPU encoder's reading of GNU syntax's fused size letters: the row's
// letters, X on the one- and two-operand operations whose rows give none
// (also on words too long for the parser to fold), and the operations
// that keep other letters; the sizes the register moves take; and the
// opmodes of the rows, which the encoder writes and the decoder reads back.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "680x0/src/decode/instruction_form.hpp"
#include "asm-core/src/driver/assemble_in_memory.hpp"
#include "asm-core/tests/support/assembly_outcome.hpp"
#include "asm-core/tests/support/peer_words.hpp"
#include "fs/tests/scratch_dir.hpp"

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

// The moves of FPU registers have no size field: the control registers move
// as longs, the data registers as extended (as doubles on ColdFire). Any
// other size written, spelled or fused, is refused on the line rather than
// written as the size the word has; the sizes the word has keep GNU as's
// bytes.
TEST(FpuEncoder, RegisterMovesTakeOnlyTheSizeTheyMove) {
    struct Target {
        std::string_view name;
        m68k::CpuKind cpu;
        Dialect dialect;
    };
    struct Case {
        Target target;
        std::string_view line;
        std::vector<std::uint8_t> bytes;  // empty: refused with `message`
        std::string_view message = {};
        std::uint32_t col = 2;  // of the refusal: the mnemonic, else the operand refused
    };
    constexpr Target m68040{"68040", m68k::CpuKind::M68040, Dialect::Vasm};
    constexpr Target m68020_gas{"68020 gas", m68k::CpuKind::M68020, Dialect::Gas};
    constexpr Target coldfire{"coldfire", m68k::CpuKind::ColdFire, Dialect::Vasm};
    constexpr Target coldfire_gas{"coldfire gas", m68k::CpuKind::ColdFire, Dialect::Gas};
    const Case cases[] = {
        {m68040,
         "fmovem.w (a0),fpcr",
         {},
         "size .W is not valid for 'FMOVEM' of FP control registers (only .L)"},
        {m68040,
         "fmovem.x fpcr/fpsr,-(a7)",
         {},
         "size .X is not valid for 'FMOVEM' of FP control registers (only .L)"},
        {m68040,
         "fmove.b fpsr,(a0)",
         {},
         "size .B is not valid for 'FMOVE' of FP control registers (only .L)"},
        {m68040,
         "fmove.s d0,fpiar",
         {},
         "size .S is not valid for 'FMOVE' of FP control registers (only .L)"},
        {m68040,
         "fmovem.d (a0),fp0-fp3",
         {},
         "size .D is not valid for 'FMOVEM' of FP data registers (only .X)"},
        {m68040,
         "fmovem.w d0,(a0)",
         {},
         "size .W is not valid for 'FMOVEM' of FP data registers (only .X)"},
        {m68040, "fmovem.l (a0),fpcr", {0xF2, 0x10, 0x90, 0x00}},
        {m68040, "fmovem (a0),fpcr/fpsr", {0xF2, 0x10, 0x98, 0x00}},
        {m68040, "fmove.l fpsr,(a0)", {0xF2, 0x10, 0xA8, 0x00}},
        {m68040, "fmovem.x fp0-fp3,-(a7)", {0xF2, 0x27, 0xE0, 0x0F}},
        {m68040, "fmovem.x d0,(a0)", {0xF2, 0x10, 0xF8, 0x00}},
        {m68020_gas,
         "fmovemw (a0),fpcr",
         {},
         "size .W is not valid for 'FMOVEM' of FP control registers (only .L)"},
        {m68020_gas,
         "fmovemd (a0),fp0",
         {},
         "size .D is not valid for 'FMOVEM' of FP data registers (only .X)"},
        {m68020_gas, "fmoveml (a0),fpcr", {0xF2, 0x10, 0x90, 0x00}},
        {m68020_gas, "fmovemx (a0),fp0", {0xF2, 0x10, 0xD0, 0x80}},
        {coldfire,
         "fmovem.x (a0),fp0-fp3",
         {},
         "size .X is not valid for 'FMOVEM' of FP data registers (only .D)"},
        {coldfire,
         "fmovem.w (a0),fpcr",
         {},
         "size .W is not valid for 'FMOVEM' of FP control registers (only .L)"},
        {coldfire, "fmovem.d (a0),fp0-fp3", {0xF2, 0x10, 0xD0, 0xF0}},
        {coldfire, "fmovem (8,pc),fp0", {0xF2, 0x3A, 0xD0, 0x80, 0x00, 0x08}},
        // ColdFire has neither the dynamic list nor the other modes.
        {coldfire, "fmovem.d d0,(a0)", {}, "FMOVEM has no dynamic register list (Dn) on ColdFire"},
        {coldfire, "fmovem.d fp0-fp3,-(a7)", {}, "EA mode '-(An)' not allowed here", 19},
        {coldfire, "fmovem.d (a0)+,fp0", {}, "EA mode '(An)+' not allowed here", 11},
        {coldfire, "fmove.l (a0),fpcr", {0xF2, 0x10, 0x90, 0x00}},
        {coldfire_gas,
         "fmovemx (a0),fp0",
         {},
         "size .X is not valid for 'FMOVEM' of FP data registers (only .D)"},
        {coldfire_gas, "fmovemd fp0-fp1,(a0)", {0xF2, 0x10, 0xF0, 0xC0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}: {}", c.target.name, c.line));
        AssembleOptions options = testing_support::raw_options(c.target.dialect);
        options.cpu = c.target.cpu;
        if (c.target.cpu == m68k::CpuKind::ColdFire) {
            options.cf_fpu = 1;
        } else {
            options.fpu_kind = FpuKind::M68881;
        }
        auto result = assemble_in_memory(fmt::format(" {}\n", c.line), "t.s", options);
        if (c.bytes.empty()) {
            ASSERT_FALSE(result.has_value());
            ASSERT_EQ(result.error().diagnostics.size(), 1u);
            EXPECT_EQ(result.error().diagnostics[0].message, c.message);
            EXPECT_EQ(result.error().diagnostics[0].line, 1u);
            EXPECT_EQ(result.error().diagnostics[0].col, c.col);
            continue;
        }
        ASSERT_TRUE(result.has_value()) << testing_support::failure_text(result.error());
        EXPECT_EQ(result->bytes, c.bytes);
        EXPECT_TRUE(result->diagnostics.empty());
    }
}

// The line of a row with an opmode from register to register: FP0 the
// source, FP1 the destination (FTST has none; FSINCOS writes the sine to
// FP1 and the cosine to FP2), or its text read back from a command word.
std::string fpu_register_line(const m68k::InstructionForm& row, unsigned source,
                              unsigned destination, unsigned cosine) {
    std::string line = fmt::format("{}.x\tfp{}", row.spelling, source);
    for (char& c : line) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (row.layout == m68k::FieldLayout::FpuOpmodePair) {
        return fmt::format("{},fp{}:fp{}", line, cosine, destination);
    }
    if (row.spelling == "FTST") {
        return line;
    }
    return fmt::format("{},fp{}", line, destination);
}

TEST(FpuEncoder, EveryOpmodeRowIsReadBackFromTheWordItEncodes) {
    AssembleOptions options = testing_support::raw_options();
    options.cpu = m68k::CpuKind::M68020;
    options.fpu_kind = FpuKind::M68881;
    std::string source;
    std::vector<std::uint16_t> all_words;
    for (const m68k::InstructionForm& row : m68k::all_forms()) {
        if (!m68k::has_fpu_opmode(row)) {
            continue;
        }
        const std::string line = fpu_register_line(row, 0, 1, 2);
        SCOPED_TRACE(line);
        auto result = assemble_in_memory(fmt::format("\t{}\n", line), "t.s", options);
        ASSERT_TRUE(result.has_value()) << testing_support::failure_text(result.error());
        ASSERT_EQ(result->bytes.size(), 4u);
        EXPECT_EQ(result->bytes[0] << 8 | result->bytes[1], 0xF200);
        const auto command = static_cast<std::uint16_t>(result->bytes[2] << 8 | result->bytes[3]);
        EXPECT_EQ(command & 0xE000, 0) << "the register-to-register form";
        const m68k::InstructionForm* decoded = m68k::fpu_operation_form(command);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(fpu_register_line(*decoded, command >> 10 & 7u, command >> 7 & 7u, command & 7u),
                  line);
        source += fmt::format(" {}\n", line);
        all_words.insert(all_words.end(), {0xF200, command});
    }
    // The opmodes are the peer's.
    if (!testing_support::m68k_peer_installed()) {
        GTEST_SKIP() << "m68k-linux-gnu-as or m68k-linux-gnu-objcopy is not installed";
    }
    fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const auto peer = testing_support::peer_text_words(dir, {"-m68020", "-m68881"}, source);
    ASSERT_TRUE(peer.has_value()) << peer.error();
    EXPECT_EQ(*peer, all_words);
}

}  // namespace
}  // namespace asm_core
