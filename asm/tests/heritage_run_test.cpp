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

}  // namespace
}  // namespace asm_tool
