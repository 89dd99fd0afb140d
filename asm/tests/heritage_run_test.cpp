// Whole runs under heritage program names: the translation happens before
// the option parser, and its failures end the run with exit code 1.

#include <gtest/gtest.h>

#include "asm/src/compat/heritage.hpp"
#include "asm/tests/driver_test_support.hpp"
#include "fs/tests/peer_process.hpp"

namespace asm_tool {
namespace {

using Args = std::vector<std::string>;

constexpr std::string_view pasm_5_failure =
    "re-rov compat: PASM -5 (68851) not supported (slug: vasm-mmu-apollo)";
constexpr std::string_view devpac_raw_failure = "re-rov compat: unrecognised Devpac flag --raw";

TEST(HeritageRun, TranslationFailuresEndTheRun) {
    struct Case {
        Args args;
        std::optional<std::string> compat;  // VO_VAD_EVAVOZ
        std::string_view message;
    };
    const Case cases[] = {
        {{"/usr/bin/pasm", "-5", "x.s"}, std::nullopt, pasm_5_failure},
        {{"genst3.ttp", "--raw", "x.s"}, std::nullopt, devpac_raw_failure},
        {{"genst3.ttp", "--raw", "x.s"}, "1", devpac_raw_failure},
        {{"re-rov", "-Werror=", "-FBIN"}, "1", "re-rov compat: unrecognised vasm flag -Werror="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args[1]);
        host::MockEnvironmentState state;
        if (c.compat) state.vars.emplace(std::string(compat_mode_variable), *c.compat);
        const test::MemoryHost host({}, std::move(state));
        host.write("x.s", "\tmoveq\t#1,d0\n\trts\n");
        const CapturedRun run = run_captured(c.args, host.context);
        EXPECT_EQ(run.exit_code, 1u);
        EXPECT_EQ(run.stdout_text, "");
        EXPECT_EQ(run.stderr_text, std::string(c.message) + "\n");
    }
}

// A translated list goes to the parser under the program's own name.
TEST(HeritageRun, TranslatedListsReachTheParser) {
    const test::MemoryHost host;
    const CapturedRun refused = run_captured(Args{"rmac", "-o", "-x", "x.s"}, host.context);
    EXPECT_EQ(refused.exit_code, 2u);
    EXPECT_NE(refused.stderr_text.find("Usage: re-rov "), std::string::npos) << refused.stderr_text;
    EXPECT_EQ(refused.stderr_text.find("rmac"), std::string::npos) << refused.stderr_text;
}

// The command lines that assemble x.s: translated (or, switched off or
// vetoed, left alone) into lists the option parser accepts, so the run writes
// the raw image; the same vasm flags under the program's own name and no
// forced translation are a usage error that writes nothing.
TEST(HeritageRun, AssemblingCommandLinesWriteTheImage) {
    struct Case {
        Args args;
        std::optional<std::string> compat;  // VO_VAD_EVAVOZ
        std::string_view written;           // empty: a usage error
    };
    const Case cases[] = {
        {{"vasmm68k_mot", "-Fbin", "-o", "x.bin", "x.s"}, std::nullopt, "x.bin"},
        {{"re-rov", "-FBIN", "x.s"}, "1", "x.BIN"},
        {{"genst3.ttp", "--raw", "x.s"}, "0", "x.BIN"},
        {{"genst3.ttp", "--raw", "x.s", "--no-compat-vendor"}, std::nullopt, "x.BIN"},
        {{"genst3.ttp", "--raw", "x.s", "--no-compat-vendor"}, "1", "x.BIN"},
        {{"re-rov", "-FBIN", "x.s"}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args[1] + " " + c.compat.value_or("unset"));
        host::MockEnvironmentState state;
        if (c.compat) state.vars.emplace(std::string(compat_mode_variable), *c.compat);
        const test::MemoryHost host({}, std::move(state));
        host.write("x.s", "\tmoveq\t#1,d0\n\trts\n");
        const CapturedRun run = run_captured(c.args, host.context);
        EXPECT_EQ(run.stderr_text.find("re-rov compat"), std::string::npos) << run.stderr_text;
        const bool usage_error = c.written.empty();
        EXPECT_EQ(run.stderr_text.find("Usage: re-rov ") != std::string::npos, usage_error)
            << run.stderr_text;
        EXPECT_EQ(run.exit_code, usage_error ? 2u : 0u) << run.stderr_text;
        if (!usage_error) {
            EXPECT_EQ(host.read(c.written), std::string("\x70\x01\x4E\x75", 4));
        }
        EXPECT_EQ(host.read(usage_error ? "x.BIN" : "x.o"), "<missing>");
    }
}

// The built program started through a link named after a heritage tool.
TEST(HeritageRun, BuiltProgramUnderHeritageNames) {
    const fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    dir.write("x.s", "\tmoveq\t#1,d0\n\trts\n");
    dir.symlink(RE_ROV_PROGRAM, "pasm");
    dir.symlink(RE_ROV_PROGRAM, "genst3.ttp");

    const auto pasm = fs::testing::run_peer({dir / "pasm", "-5", dir / "x.s"}, dir);
    ASSERT_TRUE(pasm.started);
    EXPECT_EQ(pasm.exit_code, 1);
    EXPECT_EQ(pasm.output, std::string(pasm_5_failure) + "\n");

    const auto genst =
        fs::testing::run_peer({dir / "genst3.ttp", "--raw", dir / "x.s"}, dir, {"VO_VAD_EVAVOZ=1"});
    ASSERT_TRUE(genst.started);
    EXPECT_EQ(genst.exit_code, 1);
    EXPECT_EQ(genst.output, std::string(devpac_raw_failure) + "\n");
}

// Build lines of make rules and build-system probes, through links named
// after the tools.
TEST(HeritageRun, BuiltProgramRunsHeritageBuildLines) {
    const fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    dir.symlink(RE_ROV_PROGRAM, "vasmm68k_mot");
    dir.symlink(RE_ROV_PROGRAM, "m68k-elf-as");
    dir.write("dv.s", "\tifd\tevpac\n\tdc.w\t$1111\n\tendc\n\tdc.w\t$2222\n");
    // An instruction the default size optimisation would shorten, and a
    // symbol for the table that -nosym leaves out.
    dir.write("x.s", "start:\tmove.l\t#1,d0\n\tjmp\tdone\ndone:\trts\n");

    // -devpac chooses the dialect; it defines nothing.
    const auto devpac = fs::testing::run_peer(
        {dir / "vasmm68k_mot", "-Fbin", "-devpac", "-o", dir / "dv.bin", dir / "dv.s"}, dir);
    ASSERT_EQ(devpac.exit_code, 0) << devpac.output;
    EXPECT_EQ(dir.read("dv.bin"), "\x22\x22");

    const auto shipped = fs::testing::run_peer({dir / "vasmm68k_mot", "-m68000", "-Ftos", "-devpac",
                                                "-nosym", "-o", dir / "x.tos", dir / "x.s"},
                                               dir);
    ASSERT_EQ(shipped.exit_code, 0) << shipped.output;
    const auto direct = fs::testing::run_peer({RE_ROV_PROGRAM, "--dialect=devpac3", "--no-opt-size",
                                               "--strip", "-o", dir / "y.tos", dir / "x.s"},
                                              dir);
    ASSERT_EQ(direct.exit_code, 0) << direct.output;
    const auto optimised =
        fs::testing::run_peer({RE_ROV_PROGRAM, "-o", dir / "z.tos", dir / "x.s"}, dir);
    ASSERT_EQ(optimised.exit_code, 0) << optimised.output;
    EXPECT_EQ(dir.read("x.tos"), dir.read("y.tos"));
    EXPECT_NE(dir.read("x.tos"), dir.read("z.tos"));

    const auto version = fs::testing::run_peer({dir / "m68k-elf-as", "--version"}, dir);
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.output, "re-rov 0.9.11\n");
}

// The GAS line with --register-prefix-optional gives the peer's code.
TEST(HeritageRun, RegisterPrefixOptionalMatchesThePeer) {
    for (const char* tool : {"m68k-linux-gnu-as", "m68k-linux-gnu-objcopy"}) {
        if (fs::testing::find_on_path(tool).empty()) {
            GTEST_SKIP() << tool << " is not installed (package binutils-m68k-linux-gnu)";
        }
    }
    const fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    dir.symlink(RE_ROV_PROGRAM, "m68k-elf-as");
    dir.write("g.s", "\t.text\nentry:\tmove.l\td0,d1\n\tmove.w\t%d2,(a0)+\n"
                     "\tlea\t4(a1),a2\n\trts\n");
    struct Tool {
        std::string program;
        std::string object;
        std::string text;
    };
    for (const Tool& tool : {Tool{dir / "m68k-elf-as", "ours.o", "ours.bin"},
                             Tool{"m68k-linux-gnu-as", "theirs.o", "theirs.bin"}}) {
        SCOPED_TRACE(tool.program);
        const auto as = fs::testing::run_peer({tool.program, "-m68000", "--register-prefix-optional",
                                               "-o", dir / tool.object, dir / "g.s"},
                                              dir);
        ASSERT_EQ(as.exit_code, 0) << as.output;
        const auto copy = fs::testing::run_peer(
            {"m68k-linux-gnu-objcopy", "-O", "binary", "-j", ".text", dir / tool.object,
             dir / tool.text},
            dir);
        ASSERT_EQ(copy.exit_code, 0) << copy.output;
    }
    EXPECT_FALSE(dir.read("theirs.bin").empty());
    EXPECT_EQ(dir.read("ours.bin"), dir.read("theirs.bin"));
}

}  // namespace
}  // namespace asm_tool
