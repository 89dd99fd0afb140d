// GNU syntax read as GNU as reads it: unsized index registers, the MIT
// indexed forms, a dot that joins a mnemonic, size letters fused onto a
// mnemonic, '%' names, the 0r/0f/0d float literals, unknown dot words and
// CMP with an immediate. Every row that assembles is checked byte for byte
// against m68k-linux-gnu-as when it is installed.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "asm-core/src/driver/assemble_in_memory.hpp"
#include "asm-core/tests/support/assembly_outcome.hpp"
#include "fs/tests/peer_process.hpp"
#include "fs/tests/scratch_dir.hpp"

namespace asm_core {
namespace {

struct GasCase {
    const char* line;
    const char* hex;      // the bytes, or empty where the line is refused
    const char* message;  // the first error, "line:col: text", or empty
    bool fpu = false;     // 68020 with a 68881 (else 68000)
};

AssembleOptions gas_options(bool fpu, Dialect dialect = Dialect::Gas) {
    AssembleOptions options = testing_support::raw_options(dialect);
    if (fpu) {
        options.cpu = m68k::CpuKind::M68020;
        options.fpu_kind = FpuKind::M68881;
    }
    return options;
}

std::string hex_of(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text += fmt::format("{}{:02x}", i != 0 && i % 2 == 0 ? " " : "", bytes[i]);
    }
    return text;
}

// The bytes of a source, or its first error as "line:col: message".
std::string source_outcome(const std::string& source, const AssembleOptions& options) {
    auto result = assemble_in_memory(source, "t.s", options);
    if (!result) {
        for (const Diagnostic& record : result.error().diagnostics) {
            if (record.severity == Severity::Error) {
                return fmt::format("{}:{}: {}", record.line, record.col, record.message);
            }
        }
        return "failed";
    }
    return hex_of(result->bytes);
}

std::string outcome(const std::string& line, const AssembleOptions& options) {
    return source_outcome("\t" + line + "\n", options);
}

void expect_rows(std::span<const GasCase> cases) {
    for (const GasCase& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string expected = *c.hex != '\0' ? std::string(c.hex) : std::string(c.message);
        EXPECT_EQ(outcome(c.line, gas_options(c.fpu)), expected);
    }
}

// The peer's bytes of the rows that assemble.
void expect_peer_agrees(std::span<const GasCase> cases) {
    const std::string as = fs::testing::find_on_path("m68k-linux-gnu-as");
    const std::string objcopy = fs::testing::find_on_path("m68k-linux-gnu-objcopy");
    if (as.empty() || objcopy.empty()) {
        GTEST_SKIP() << "m68k-linux-gnu-as or m68k-linux-gnu-objcopy is not installed "
                        "(package binutils-m68k-linux-gnu); skipping the peer check";
    }
    fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    for (const GasCase& c : cases) {
        if (*c.hex == '\0') {
            continue;
        }
        SCOPED_TRACE(c.line);
        dir.write("g.s", fmt::format("\t{}\n", c.line));
        std::vector<std::string> argv{as};
        if (c.fpu) {
            argv.insert(argv.end(), {"-m68020", "-m68881"});
        } else {
            argv.push_back("-m68000");
        }
        argv.insert(argv.end(), {"-o", dir / "g.o", dir / "g.s"});
        auto assembled = fs::testing::run_peer(argv, dir);
        ASSERT_EQ(assembled.exit_code, 0) << assembled.output;
        auto copied = fs::testing::run_peer(
            {objcopy, "-O", "binary", "-j", ".text", dir / "g.o", dir / "g.bin"}, dir);
        ASSERT_EQ(copied.exit_code, 0) << copied.output;
        const std::string bytes = dir.read("g.bin");
        EXPECT_EQ(hex_of(std::vector<std::uint8_t>(bytes.begin(), bytes.end())), c.hex);
    }
}

// An index register written without a size is a long one, in the Motorola
// and the MIT forms; the MIT parentheses are one operand whole.
const GasCase index_cases[] = {
    {"move.w 2(%a2,%d3),%d4", "3832 3802", ""},
    {"move.w 2(%a2,%d3.w),%d4", "3832 3002", ""},
    {"move.w (%a2,%d3),%d4", "3832 3800", ""},
    {"move.l 2(%a2,%a3.l),%d4", "2832 b802", ""},
    {"lea 4(%a0,%a1),%a2", "45f0 9804", ""},
    {"move.w 2(%pc,%d3),%d4", "383b 3802", ""},
    {"move.w %a0@(4,%d1:w),%d0", "3030 1004", ""},
    {"move.w %a0@(4,%d1),%d0", "3030 1804", ""},
    {"move.w %a0@(4,%d1.w),%d0", "3030 1004", ""},
    {"move.w %a0@(-2,%a1:l),%d0", "3030 98fe", ""},
    {"move.w %a0@(%d1),%d0", "3030 1800", ""},
    {"move.w %a0@(%a1),%d0", "3030 9800", ""},
    {"move.w %a0@(%d1:w),%d0", "3030 1000", ""},
    {"move.w %a0@(4),%d0", "3028 0004", ""},
    {"move.w %a0@(4,%d1:w:2),%d0", "3030 1204", "", true},
    {"move.w %a0@(%d1:l:2),%d0", "3030 1a00", "", true},
};

TEST(GasSyntax, UnsizedIndexIsLongAndMitIndexedFormsAreWhole) { expect_rows(index_cases); }
TEST(GasSyntax, IndexRowsAgreeWithThePeer) { expect_peer_agrees(index_cases); }

// A dot before a letter that is no size of the instruction joins the word;
// FPU mnemonics keep their sizes and branches keep .s.
const GasCase joined_cases[] = {
    {"add.x %d0,%d1", "d340", ""},
    {"add.x %a0@-,%a1@-", "d348", ""},
    {"Add.X %d0,%d1", "d340", ""},
    {"sub.x %d0,%d1", "9340", ""},
    {"sub.x %a0@-,%a1@-", "9348", ""},
    {"neg.x %d0", "4040", ""},
    {"neg.x %a0@", "4050", ""},
    {"move.p %d0,%a0@(2)", "0188 0002", ""},
    {"move.p %a0@(2),%d0", "0108 0002", ""},
    {"move.p %d1,%a2@(-4)", "038a fffc", ""},
    {"addx.b %d0,%d1", "d300", ""},
    {"bra.s .+4", "6002", ""},
    {"bsr.s .+4", "6102", ""},
    {"fadd.x %fp0,%fp1", "f200 00a2", "", true},
    {"add.d %d0,%d1", "", "1:2: unknown mnemonic 'add.d'"},
    {"add.s %d0,%d1", "", "1:2: unknown mnemonic 'add.s'"},
    {"tst.x %d0", "", "1:2: unknown mnemonic 'tst.x'"},
    {"cmp.x %a0@+,%a1@+", "", "1:2: unknown mnemonic 'cmp.x'"},
};

TEST(GasSyntax, ForeignSizeLetterJoinsTheMnemonic) { expect_rows(joined_cases); }
TEST(GasSyntax, JoinedRowsAgreeWithThePeer) { expect_peer_agrees(joined_cases); }

// A size letter written onto the mnemonic, as GNU as reads it: the stems
// of the instructions, the shorthand MOV and MOVM, MOVQ and MOVE.Q for
// MOVEQ, DIVSL as DIVS.L and DIVSLL as DIVSL.L. A letter the instruction
// does not fuse leaves an unknown word, as it does in GNU as.
const GasCase fused_cases[] = {
    {"movel %d0,%d1", "2200", ""},
    {"movw %d0,%d1", "3200", ""},
    {"movb %d0,%d1", "1200", ""},
    {"movml %d0-%d1,%sp@-", "48e7 c000", ""},
    {"movmw %sp@+,%d0-%d1", "4c9f 0003", ""},
    {"movq #1,%d0", "7001", ""},
    {"move.q #1,%d0", "7001", ""},
    {"addxl %d0,%d1", "d380", ""},
    {"subxb %d0,%d1", "9300", ""},
    {"cmpmw %a0@+,%a1@+", "b348", ""},
    {"asll #1,%d0", "e380", ""},
    {"rolb #1,%d0", "e318", ""},
    {"negxb %d0", "4000", ""},
    {"extw %d0", "4880", ""},
    {"divsw %d0,%d1", "83c0", ""},
    {"peal %a0@", "4850", ""},
    {"leal %a0@,%a1", "43d0", ""},
    {"movepw %d0,%a0@(2)", "0188 0002", ""},
    {"extbl %d0", "49c0", "", true},
    {"cmp2l %a0@,%d0", "04d0 0000", "", true},
    {"linkl %a6,#-4", "480e ffff fffc", "", true},
    {"divsl %d0,%d1", "4c40 1801", "", true},
    {"divsl %d0,%d1:%d2", "4c40 2c01", "", true},
    {"divsll %d0,%d1:%d2", "4c40 2801", "", true},
    {"divull %d0,%d1:%d2", "4c40 2001", "", true},
    {"faddx %fp0,%fp1", "f200 00a2", "", true},
    {"fmoves %fp0,%a0@", "f210 6400", "", true},
    {"fmovemx %fp0-%fp1,%sp@-", "f227 e003", "", true},
    {"fsqrtd %a0@,%fp0", "f210 5404", "", true},
    {"fcmpp %a0@,%fp0", "f210 4c38", "", true},
    // A branch's L is its .L: the 32-bit displacement.
    {"bral .+8", "60ff 0000 0006", "", true},
    {"beql .+8", "67ff 0000 0006", "", true},
    {"bsrl .+8", "61ff 0000 0006", "", true},
    {"bras .+4", "6002", ""},
    {"addxs %d0,%d1", "", "1:2: unknown mnemonic 'addxs'"},
    {"movs %d0,%d1", "", "1:2: unknown mnemonic 'movs'"},
    {"movmx %fp0,%sp@-", "", "1:2: unknown mnemonic 'movmx'", true},
    {"leaw %a0@,%a1", "", "1:2: unknown mnemonic 'leaw'"},
    {"jbral .+4", "", "1:2: unknown mnemonic 'jbral'"},
};

TEST(GasSyntax, FusedSizeLetterGivesTheSize) {
    expect_rows(fused_cases);
}
TEST(GasSyntax, FusedRowsAgreeWithThePeer) {
    expect_peer_agrees(fused_cases);
}

// GNU as's float literals, and names that only look like them.
const GasCase float_cases[] = {
    {"ftst.s #0r1.5", "f23c 443a 3fc0 0000", "", true},
    {"fmove.s #0r1.5,%fp1", "f23c 4480 3fc0 0000", "", true},
    {"fadd.s #0R.5,%fp3", "f23c 45a2 3f00 0000", "", true},
    {"fmove.s #0r+2,%fp0", "f23c 4400 4000 0000", "", true},
    {"fmove.d #0d-2.5,%fp0", "f23c 5400 c004 0000 0000 0000", "", true},
    {"fmul.d #0D1.5e-2,%fp1", "f23c 54a3 3f8e b851 eb85 1eb8", "", true},
    {"fmove.d #0f1e3,%fp2", "f23c 5500 408f 4000 0000 0000", "", true},
    {"fmove.s #0F1e3,%fp2", "f23c 4500 447a 0000", "", true},
    {".float 0r1.5", "", "1:2: unknown directive '.float'"},
    {".double 0d1.5", "", "1:2: unknown directive '.double'"},
};

TEST(GasSyntax, FloatLiteralsWithPrefixes) { expect_rows(float_cases); }
TEST(GasSyntax, FloatRowsAgreeWithThePeer) { expect_peer_agrees(float_cases); }

// `0f` standing alone is still a reference to the next label 0.
TEST(GasSyntax, ZeroFAloneStaysANumericLocalReference) {
    EXPECT_EQ(outcome("bra.s 0f\n\tnop\n0:\tnop", gas_options(false)), "6002 4e71 4e71");
}

// A '%' name reaches no symbol: it is a register or an error.
const GasCase percent_cases[] = {
    {"move.l %d8,%d0", "", "1:9: '%d8' is not a 680x0 register"},
    {"move.l %d0,%a8", "", "1:13: '%a8' is not a 680x0 register"},
    {"jmp %start", "", "1:6: '%start' is not a 680x0 register"},
    {"move.l %d1,%d0", "2001", ""},
    {"movec %vbr,%d0", "4e7a 0801", "", true},
    {"move.w %sr,%d0", "40c0", ""},
};

TEST(GasSyntax, PercentNameIsARegisterOrAnError) { expect_rows(percent_cases); }

// CMP with an immediate to a data register is CMPI, as in GNU as.
const GasCase cmp_cases[] = {
    {"cmp.w #5,%d0", "0c40 0005", ""},
    {"cmp.l #5,%d0", "0c80 0000 0005", ""},
    {"cmp.b #1,%d7", "0c07 0001", ""},
    {"cmp #5,%d0", "0c40 0005", ""},
    {"cmp.w #5,%a0", "b0fc 0005", ""},
    {"cmp.w %d1,%d0", "b041", ""},
};

TEST(GasSyntax, CmpImmediateToDataRegisterIsCmpi) { expect_rows(cmp_cases); }
TEST(GasSyntax, CmpRowsAgreeWithThePeer) { expect_peer_agrees(cmp_cases); }

// A dot word that is no directive stops the line, never a label with the
// rest dropped.
TEST(GasSyntax, UnknownDotWordIsAnError) {
    const AssembleOptions gas = gas_options(false);
    EXPECT_EQ(outcome(".frobnicate 1,2", gas), "1:2: unknown directive '.frobnicate'");
    EXPECT_EQ(source_outcome(".float 0r1.5\n", gas), "1:1: unknown directive '.float'");
    EXPECT_EQ(source_outcome("\t.word 7\n.L1:\t.word 8\n", gas), "0007 0008");
}

// The other dialects keep their word index and their CMP.
TEST(GasSyntax, OtherDialectsKeepWordIndexAndCmp) {
    const AssembleOptions vasm = gas_options(false, Dialect::Vasm);
    EXPECT_EQ(outcome("move.w 2(a2,d3),d4", vasm), "3832 3002");
    EXPECT_EQ(outcome("cmp.w #5,d0", vasm), "b07c 0005");
}

} // namespace
} // namespace asm_core
