// DSP56000 sources that use the preprocessor, assembled end to end over an
// in-memory file system: messages name the file and line each text came from.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm/src/dsp/dsp_assemble.hpp"
#include "fs/src/mem/mem_fs.hpp"

namespace asm_tool {
namespace {

// Returns void because ASSERT_TRUE requires it. A failed write leaves only this helper; the
// calling test goes on.
void put_preprocess_file(const fs::MemFs& files, std::string_view path, std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    ASSERT_TRUE(files.write_file(path, std::span<const std::uint8_t>(bytes, text.size())));
}

// Flattens each diagnostic to "file:line: message", so that a test can compare position and
// wording as one string.
std::vector<std::string> located_errors(const DspFailure& failure) {
    std::vector<std::string> out;
    for (const dsp_asm_core::DspDiagnostic& d : failure.errors) {
        out.push_back(d.file + ":" + std::to_string(d.line) + ": " + d.message);
    }
    return out;
}

TEST(DspPreprocessRun, ParserErrorsNameTheIncludedFile) {
    const fs::MemFs files = fs::new_mem_fs();
    // The source asks for 'DEFS', so the lookup has to get from there to the lower-case name with
    // its `.inc` ending.
    put_preprocess_file(files, "defs.inc", " nop\n move #1,\n");
    const auto result =
        assemble_dsp_source(" nop\n include 'DEFS'\n nop\n", "t.asm56", dsp_asm_core::DspOptions{}, files);
    ASSERT_FALSE(result);
    const std::vector<std::string> errors = located_errors(result.error());
    ASSERT_FALSE(errors.empty());
    // `rfind` with position 0 tests for a prefix. Only the place is fixed here, not the parser's
    // wording.
    EXPECT_EQ(errors[0].rfind("defs.inc:2: ", 0), 0u) << errors[0];
}

TEST(DspPreprocessRun, PreprocessorErrorsStopBeforeParsing) {
    const fs::MemFs files = fs::new_mem_fs();
    const auto result =
        assemble_dsp_source(" nop\n include missing.inc\n bogus\n", "t.asm56", dsp_asm_core::DspOptions{}, files);
    ASSERT_FALSE(result);
    EXPECT_EQ(located_errors(result.error()),
              std::vector<std::string>{"t.asm56:2: include file not found: missing.inc"});
}

TEST(DspPreprocessRun, MacrosDupsAndDefinesAssemble) {
    const fs::MemFs files = fs::new_mem_fs();
    dsp_asm_core::DspOptions options;
    options.format = dsp_asm_core::DspOutputFormat::Out;
    // TAPS drives both the `dup` count and the `if`.
    options.defines.push_back({"TAPS", 2});
    const std::string source =
        "clear macro reg\n"
        "_z clr \\reg\n"
        " jmp _z\n"
        " endm\n"
        " org p:0\n"
        " clear a\n"
        " dup TAPS\n"
        " nop\n"
        " endm\n"
        " if TAPS>1\n"
        " dc TAPS\n"
        " endif\n";
    const auto direct = assemble_dsp_source(source, "t.asm56", options, files);
    ASSERT_TRUE(direct) << located_errors(direct.error()).front();

    // The same program expanded by hand: `\reg` becomes `a`, the macro's local label `_z` becomes
    // `_z_0`, `dup` leaves two `nop` lines, and 2>1 keeps the `dc`.
    const std::string expanded =
        " org p:0\n"
        "_z_0 clr a\n"
        " jmp _z_0\n"
        " nop\n"
        " nop\n"
        " dc 2\n";
    const auto plain = assemble_dsp_source(expanded, "t.asm56", options, files);
    ASSERT_TRUE(plain);
    EXPECT_EQ(direct->bytes, plain->bytes);
    // Two empty outputs would also be equal, so the comparison alone proves too little.
    EXPECT_FALSE(direct->bytes.empty());
}

} // namespace
} // namespace asm_tool
