// Whole runs over sources whose bytes an assembler easily gets wrong while
// still exiting 0: each line either gives the bytes the CPU reads, or exit
// 1 with a located message and no product.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asm/tests/driver_test_support.hpp"
#include "fs/tests/peer_process.hpp"

namespace asm_tool {
namespace {

using test::MemoryHost;

struct FaultCase {
    std::string_view source;
    std::vector<std::string_view> options;  // besides --banner=none --raw
    std::string_view bytes;                 // the raw image; empty for a refusal
    // A refusal's located error, or a warning the bytes come with; empty
    // when the run reports nothing.
    std::string_view message = {};
};

CapturedRun run_raw(MemoryHost& host, std::string_view source,
                    const std::vector<std::string_view>& options) {
    host.write("x.s", source);
    std::vector<std::string> args{"re-rov", "--banner=none", "--raw"};
    for (std::string_view option : options) args.emplace_back(option);
    args.emplace_back("x.s");
    return run_captured(std::move(args), host.context);
}

void check_cases(std::span<const FaultCase> cases) {
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.source);
        MemoryHost host;
        const CapturedRun run = run_raw(host, c.source, c.options);
        if (c.bytes.empty()) {
            EXPECT_EQ(run.exit_code, 1u);
            EXPECT_EQ(host.read("x.BIN"), "<missing>");
        } else {
            EXPECT_EQ(run.exit_code, 0u) << run.stderr_text;
            EXPECT_EQ(host.read("x.BIN"), c.bytes);
        }
        if (c.message.empty()) {
            EXPECT_EQ(run.stderr_text.find("x.s:"), std::string::npos) << run.stderr_text;
        } else {
            EXPECT_NE(run.stderr_text.find(c.message), std::string::npos) << run.stderr_text;
        }
    }
}

std::string_view operator""_b(const char* text, std::size_t size) {
    return {text, size};
}

// Instructions whose operands pick one of several encodings: the one
// written, or a located refusal.
TEST(EncodingFaultsRun, InstructionsKeepTheFormWritten) {
    const FaultCase cases[] = {
        // A long size written on the address keeps the absolute long form:
        // code that patches the address relies on it.
        {"\tjsr\t(sub1).l\n\tjmp\t(sub1).l\nsub1:\trts\n", {},
         "\x4e\xb9\0\0\0\x0c\x4e\xf9\0\0\0\x0c\x4e\x75"_b},
        // Without a size the jumps become branches.
        {"\tjsr\tsub1\n\tjmp\tsub1\nsub1:\trts\n", {}, "\x61\x02\x4e\x71\x4e\x75"_b},
        // A number is an address of the machine, never a branch target.
        {"\tjsr\t$10\nlab:\trts\n", {}, "\x4e\xb8\x00\x10\x4e\x75"_b},
        {"\tjmp\t$8000\nlab:\trts\n", {}, "\x4e\xf9\x00\x00\x80\x00\x4e\x75"_b},
        // BTST reads an immediate byte after a register bit number.
        {"\tbtst\td1,#5\n\tnop\n", {}, "\x03\x3c\x00\x05\x4e\x71"_b},
        {"\tbtst\t#3,(4,pc)\n", {}, "\x08\x3a\x00\x03\x00\x04"_b},
        // FMOVEM with one control register and a data register.
        {"\tfmovem.l\td3,fpsr\n", {"--cpu=68020", "--fpu=68881"}, "\xf2\x03\x88\x00"_b},
        {"\tfmovem.l\tfpcr,d0\n", {"--cpu=68020", "--fpu=68881"}, "\xf2\x00\xb0\x00"_b},
        {"\tfmovem.l\tfpiar,a2\n", {"--cpu=68020", "--fpu=68881"}, "\xf2\x0a\xa4\x00"_b},
        {"\tfmovem.l\tfpcr/fpsr,(a0)\n", {"--cpu=68020", "--fpu=68881"}, "\xf2\x10\xb8\x00"_b},
        // The dynamic list: a data register beside memory.
        {"\tfmovem.x\td2,-(a7)\n", {"--cpu=68020", "--fpu=68881"}, "\xf2\x27\xe8\x20"_b},
        {"\tfmovem.x\t(a7)+,d2\n", {"--cpu=68020", "--fpu=68881"}, "\xf2\x1f\xd8\x20"_b},
        {"\tfmovem.l\tfpcr/fpsr,d0\n", {"--cpu=68020", "--fpu=68881"}, "",
         "x.s:1:2: error: FMOVEM: unsupported operand combination"},
        {"\tfmovem.x\td0,fp0-fp2\n", {"--cpu=68020", "--fpu=68881"}, "",
         "x.s:1:2: error: FMOVEM: unsupported operand combination"},
        {"\tfmovem.l\td0,d1\n", {"--cpu=68020", "--fpu=68881"}, "",
         "x.s:1:2: error: FMOVEM: unsupported operand combination"},
    };
    check_cases(cases);
}

// Forms no 680x0 decodes are refused; what only the chosen CPU lacks warns
// and keeps its bytes; a value the field cannot hold as written is either
// kept with a warning or refused.
TEST(EncodingFaultsRun, ImpossibleFormsAndChangedValues) {
    const FaultCase cases[] = {
        {"\tmove.l\td0,(pc)\n", {}, "", "x.s:1:12: error: EA mode '(d16,PC)' not allowed here"},
        {"\tclr.w\t#4\n", {}, "", "x.s:1:8: error: EA mode '#imm' not allowed here"},
        {"\tadd.w\td0,(4,pc)\n", {}, "", "x.s:1:11: error: EA mode '(d16,PC)' not allowed here"},
        {"\tmove.w\td0,#4\n", {}, "", "x.s:1:12: error: EA mode '#imm' not allowed here"},
        {"\tmove.w\td0,(2,pc,d1.w)\n", {}, "",
         "x.s:1:12: error: EA mode '(d8,PC,Xn)' not allowed here"},
        {"\tbchg\td0,#1\n", {}, "", "x.s:1:10: error: EA mode '#imm' not allowed here"},
        {"\tbclr\td0,#1\n", {}, "", "x.s:1:10: error: EA mode '#imm' not allowed here"},
        {"\tbset\td0,#1\n", {}, "", "x.s:1:10: error: EA mode '#imm' not allowed here"},
        {"\tbtst\t#1,#2\n", {}, "", "x.s:1:10: error: EA mode '#imm' not allowed here"},
        // Modes the 68020 adds warn on the 68000 and keep their bytes.
        {"\ttst.w\t#1\n", {}, "\x4a\x7c\x00\x01"_b,
         "x.s:1:8: warning: EA mode '#imm' is not available here before the 68020"},
        {"\tcmpi.w\t#1,(4,pc)\n", {}, "\x0c\x7a\x00\x01\x00\x04"_b,
         "x.s:1:12: warning: EA mode '(d16,PC)' is not available here before the 68020"},
        {"\ttst.w\t#1\n", {"--cpu=68020"}, "\x4a\x7c\x00\x01"_b},
        {"\tcmpi.w\t#1,(4,pc)\n", {"--cpu=68020"}, "\x0c\x7a\x00\x01\x00\x04"_b},
        // A literal that ran to the line end where a value starts.
        {"\tmoveq\t#'ab,d0\n", {}, "", "x.s:1:9: error: unterminated char literal"},
        {"\tdc.b\t'hello\n", {}, "", "x.s:1:7: error: unterminated char literal"},
        {"lab:\tdc.b\t'abc\n", {}, "", "x.s:1:11: error: unterminated char literal"},
        {"\tdc.b\t'a\n", {}, "a", "x.s:1:7: warning: unterminated char literal"},
        // A quote in a comment is no literal.
        {"\tnop\t; it's\n", {}, "\x4e\x71"_b},
        {"\tdc.b\t'ab'\n", {}, "ab"},
        // MOVEQ $80..$FF: the bytes heritage sources mean, with a warning.
        {"\tmoveq\t#200,d0\n", {}, "\x70\xc8"_b,
         "x.s:1:2: warning: MOVEQ immediate 200 exceeds the signed 8-bit range (-128..127)"},
        {"\tmoveq\t#-56,d0\n", {}, "\x70\xc8"_b},
        // Floating-point sizes on integer instructions.
        {"\tadd.x\td0,d1\n", {}, "", "x.s:1:2: error: size .X is not valid for 'ADD'"},
        {"\tadd.d\td0,d1\n", {}, "", "x.s:1:2: error: size .D is not valid for 'ADD'"},
        {"\tmove.p\td0,d1\n", {}, "", "x.s:1:2: error: size .P is not valid for 'MOVE'"},
        {"\tfadd.x\tfp0,fp1\n", {"--cpu=68020", "--fpu=68881"}, "\xf2\x00\x00\xa2"_b},
        // A word branch that cannot reach: the long form's CPU is named.
        {"\tbra\tfar\n\tds.b\t40000\nfar:\trts\n", {"--cpu=68020"}, "",
         "x.s:1:2: error: branch displacement 40002 does not fit the 16-bit word form "
         "(-32768..=32767); on the 68020 write the branch with .L"},
        {"\tbra\tfar\n\tds.b\t40000\nfar:\trts\n", {"--cpu=68040"}, "",
         "on the 68040 write the branch with .L"},
    };
    check_cases(cases);
}

// Reordering for pairing changes the product alone when asked for: never
// by what is reported or shown beside it.
TEST(EncodingFaultsRun, ReorderedBytesDoNotDependOnReports) {
    constexpr std::string_view source =
        "top:\tnop\n\tlsl.w\t#2,d0\n\tclr.w\td4\n\tmove.w\t-(a0),d1\n\trts\n";
    const std::string_view reordered = "\x4e\x71\xe5\x48\x32\x20\x42\x44\x4e\x75"_b;
    const std::vector<std::vector<std::string_view>> extras = {
        {},
        {"-q"},
        {"--json"},
        {"--summary"},
        {"--functions"},
        {"--listing=x.lst"},
        {"--cycles=x.cyc"},
    };
    for (const std::vector<std::string_view>& extra : extras) {
        SCOPED_TRACE(extra.empty() ? "plain" : std::string(extra.front()));
        MemoryHost host;
        std::vector<std::string_view> options{"--opt-reorder"};
        options.insert(options.end(), extra.begin(), extra.end());
        const CapturedRun run = run_raw(host, source, options);
        EXPECT_EQ(run.exit_code, 0u) << run.stderr_text;
        EXPECT_EQ(host.read("x.BIN"), reordered);
    }
}

// The forms above that show at run time, checked by the CPU: a JSR whose
// address is patched, BTST of an immediate byte and MOVEQ of $C8. Pterm(0)
// only when every check holds.
TEST(EncodingFaultsRun, SelfCheckingProgramRunsUnderHatari) {
    SKIP_WITHOUT_PEER("hatari", "hatari");
    fs::testing::ScratchDir dir;
    dir.write("c.s",
              "\ttext\n"
              "start:\tmoveq\t#0,d7\n"
              "\tlea\tpatch+2,a0\n"
              "\tmove.l\t#good,(a0)\n"
              "patch:\tjsr\t(bad).l\n"
              "\tcmp.w\t#1,d7\n"
              "\tbne\tfail\n"
              "\tmoveq\t#2,d1\n"
              "\tbtst\td1,#5\n"
              "\tbeq\tfail\n"
              "\tmoveq\t#1,d1\n"
              "\tbtst\td1,#5\n"
              "\tbne\tfail\n"
              "\tmoveq\t#200,d0\n"
              "\tcmp.l\t#-56,d0\n"
              "\tbne\tfail\n"
              "\tclr.w\t-(sp)\n"
              "\ttrap\t#1\n"
              "fail:\tmove.w\t#1,-(sp)\n"
              "\tmove.w\t#$4c,-(sp)\n"
              "\ttrap\t#1\n"
              "bad:\tmoveq\t#2,d7\n"
              "\trts\n"
              "good:\tmoveq\t#1,d7\n"
              "\trts\n");
    const auto built = fs::testing::run_peer(
        {RE_ROV_PROGRAM, "--banner=none", "-o", dir / "c.PRG", dir / "c.s"}, dir);
    ASSERT_EQ(built.exit_code, 0) << built.output;
    EXPECT_EQ(fs::testing::run_in_hatari(dir, dir / "c.PRG"), 0);
}

}  // namespace
}  // namespace asm_tool
