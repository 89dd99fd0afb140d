// The dense DSP56000 output forms read by real consumers: the a56 binary
// converter, a C compiler, the m68k GNU assembler, and a small COFF and dsp
// image reader written apart from the writers.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "asm/src/dsp/dsp_assemble.hpp"
#include "asm/tests/dsp_sample.hpp"
#include "fs/src/mem/mem_fs.hpp"
#include "fs/tests/peer_process.hpp"
#include "fs/tests/scratch_dir.hpp"

namespace asm_tool {
namespace {

using dsp_asm_core::DspOptions;
using Format = dsp_asm_core::DspOutputFormat;

// Without an entry symbol the output uses the default name, which the tests below see as
// `dsp_code`. A failed assembly is recorded as a test failure and gives an empty string, because a
// fatal gtest assertion can't be used in a function that returns a value.
std::string dsp_output_of(std::string_view source, Format format,
                          std::optional<std::string> entry_symbol = std::nullopt) {
    // The file system is empty, so a source passed here has to be complete in itself.
    const fs::MemFs memory = fs::new_mem_fs();
    DspOptions options;
    options.format = format;
    options.entry_symbol = std::move(entry_symbol);
    const auto result = assemble_dsp_source(source, "t.asm56", options, memory);
    EXPECT_TRUE(result) << dsp_asm_core::dsp_output_format_name(format);
    if (!result) return {};
    // A string can hold zero bytes, so binary and text formats alike can be compared directly with
    // what `ScratchDir::read` returns.
    return std::string(result->bytes.begin(), result->bytes.end());
}

// Runs a shell command line in `dir`; fails the test when it does not exit 0.
bool run_in(const fs::testing::ScratchDir& dir, const std::string& command) {
    // The `&&` keeps the command from running in the wrong folder when `cd` fails.
    const auto run = fs::testing::run_peer(
        {"sh", "-c", "cd '" + std::string(dir / "") + "' && " + command}, dir);
    EXPECT_TRUE(run.started) << command;
    EXPECT_EQ(run.exit_code, 0) << command << "\n" << run.output;
    // The checks above don't stop the caller. Tests wrap the call in ASSERT_TRUE so that they
    // don't go on to read files the command never made.
    return run.started && run.exit_code == 0;
}

// Each missing name gets a space in front, so the result fits straight after "not installed:" in
// the skip message. An empty result means that all the tools were found.
std::string missing_tools(std::initializer_list<std::string_view> tools) {
    std::string missing;
    for (const std::string_view tool : tools) {
        if (fs::testing::find_on_path(tool).empty()) missing += " " + std::string(tool);
    }
    return missing;
}

TEST(DspOutputPeer, BinEqualsWhatA56WritesFromItsOutFile) {
    if (const auto missing = missing_tools({"a56", "a56-tobin"}); !missing.empty()) {
        GTEST_SKIP() << "not installed:" << missing << "; the bin comparison is skipped";
    }
    const std::string source = test::dsp_sample_source("$0");
    const fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    dir.write("t.a56", source);
    ASSERT_TRUE(run_in(dir, "a56 -o t.out t.a56 && a56-tobin t.bin < t.out"));
    const std::string peer = dir.read("t.bin");
    // 36 bytes are 12 words of three bytes. The fixed size also keeps two empty outputs from
    // counting as equal.
    EXPECT_EQ(peer.size(), 36u);
    EXPECT_EQ(dsp_output_of(source, Format::Bin), peer);
}

TEST(DspOutputPeer, CHeadersCompileAndHoldTheBinWords) {
    if (const auto missing = missing_tools({"gcc"}); !missing.empty()) {
        GTEST_SKIP() << "not installed:" << missing << "; the C header check is skipped";
    }
    const std::string source = test::dsp_sample_source("$100");
    const fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    dir.write("words.h", dsp_output_of(source, Format::C4));
    // The second header gets its own symbol name, since both are included in one C file and would
    // clash under the default one.
    dir.write("bytes.h", dsp_output_of(source, Format::C3, "packed"));
    // The program prints the lengths, then the word array with six hex digits each, then the byte
    // array with two. Both dumps must therefore give the same digits as the bin output.
    dir.write("main.c",
              "#include <stdio.h>\n#include \"words.h\"\n#include \"bytes.h\"\n"
              "int main(void) {\n"
              "    printf(\"%zu %zu %zu\\n\", dsp_code_len, packed_len, packed_words);\n"
              "    for (size_t i = 0; i < dsp_code_len; ++i)\n"
              "        printf(\"%06X\", (unsigned)dsp_code[i]);\n"
              "    printf(\"\\n\");\n"
              "    for (size_t i = 0; i < packed_len; ++i) printf(\"%02X\", packed[i]);\n"
              "    printf(\"\\n\");\n"
              "    return 0;\n}\n");
    // With `-Werror`, a header that merely draws a warning fails the test.
    ASSERT_TRUE(run_in(dir, "gcc -std=c11 -Wall -Wextra -Werror -o main main.c && "
                            "./main > printed.txt"));

    std::string bin_hex;
    for (const char byte : dsp_output_of(source, Format::Bin)) {
        // Plain `char` may be signed; without the cast a byte such as $FF could be formatted as a
        // negative number.
        bin_hex += fmt::format("{:02X}", static_cast<std::uint8_t>(byte));
    }
    EXPECT_EQ(bin_hex.size(), 12u * 6);
    // The first line is 12 words, 36 packed bytes, and 12 again as the word count of the packed
    // array.
    EXPECT_EQ(dir.read("printed.txt"), "12 36 12\n" + bin_hex + "\n" + bin_hex + "\n");
}

TEST(DspOutputPeer, AssemblerIncludesAssembleToTheImageBytes) {
    if (const auto missing =
            missing_tools({"m68k-linux-gnu-as", "m68k-linux-gnu-objcopy", "m68k-linux-gnu-nm"});
        !missing.empty()) {
        GTEST_SKIP() << "not installed:" << missing << "; the assembler include check is skipped";
    }
    // An odd number of words: asm.3's closing `even` adds one zero byte.
    const std::string source = test::dsp_sample_source("$100") + "\torg p:$10C\n\tdc $010203\n";
    const fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    dir.write("long.s", dsp_output_of(source, Format::Asm4, "dsp_prog"));
    dir.write("byte.s", dsp_output_of(source, Format::Asm3));
    // A shell loop returns the status of its last round only. Without `exit 1`, a failure on
    // `long` would be lost when `byte` succeeds.
    ASSERT_TRUE(run_in(dir,
                       "for f in long byte; do m68k-linux-gnu-as --mri -o $f.o $f.s && "
                       "m68k-linux-gnu-objcopy -O binary -j .text $f.o $f.bin && "
                       "m68k-linux-gnu-nm $f.o > $f.nm || exit 1; done"));

    const std::string dsp = dsp_output_of(source, Format::Dsp);
    // Guards the fixed offsets below: the P length is a big-endian 16-bit value at byte 14, and
    // the P data starts at byte 28.
    ASSERT_GE(dsp.size(), 28u);
    const std::size_t p_length = static_cast<std::uint8_t>(dsp[14]) * 256u +
                                 static_cast<std::uint8_t>(dsp[15]);
    // Words take four bytes each in the dsp image, so 13 words make 52 bytes, the same longs that
    // asm.4 assembles to.
    EXPECT_EQ(p_length, 13u * 4);
    EXPECT_EQ(dir.read("long.bin"), dsp.substr(28, p_length));
    const std::string bin = dsp_output_of(source, Format::Bin);
    ASSERT_EQ(bin.size() % 2, 1u);
    // 39 bytes become 40 through the closing `even`. The check above makes sure that the length
    // really is odd.
    EXPECT_EQ(dir.read("byte.bin"), bin + std::string(1, '\0'));

    for (const auto& [symbols, name] :
         {std::pair{"long.nm", "dsp_prog"}, {"byte.nm", "dsp_code"}}) {
        const std::string listed = dir.read(symbols);
        // The space before and the line feed after the name force a whole-name match; otherwise
        // `dsp_prog_End` would satisfy the search for `dsp_prog`.
        EXPECT_NE(listed.find(fmt::format(" {}\n", name)), std::string::npos) << listed;
        EXPECT_NE(listed.find(fmt::format(" {}_End\n", name)), std::string::npos) << listed;
    }
}

TEST(DspOutputPeer, IndependentReaderAcceptsCoffAndDspImages) {
    if (const auto missing = missing_tools({"python3"}); !missing.empty()) {
        GTEST_SKIP() << "not installed:" << missing << "; the COFF and dsp reader is skipped";
    }
    const std::string reader = std::string(RE_ROV_TEST_DATA) + "/dsp_reader/check_dsp_image.py";
    // The sample's symbols, and one long name for the string table.
    const std::string source =
        test::dsp_sample_source("$100") + "a_rather_long_label_name\tdc 5\nEntry equ $101\n";
    const fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    dir.write("t.out", dsp_output_of(source, Format::Out));
    // The `.out` file comes first, then a kind and a path for each further image.
    std::vector<std::string> argv = {"python3", reader, dir / "t.out"};
    for (const auto& [format, kind] : {std::pair{Format::Cld, "cld"}, {Format::Cln, "cln"},
                                       {Format::Dsp, "dsp"}}) {
        const std::string image = fmt::format("t.{}", kind);
        dir.write(image, dsp_output_of(source, format));
        argv.insert(argv.end(), {kind, dir / image});
    }
    // The reader rejects a damaged file: a wrong string-table length.
    std::string damaged = dsp_output_of(source, Format::Cln);
    // The final zero byte becomes an `x` and a new zero follows, so the last string grows by one
    // byte while the stored table length stays as it was.
    damaged.back() = 'x';
    damaged.push_back('\0');
    dir.write("damaged.cln", damaged);
    const auto run = fs::testing::run_peer(argv, dir);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "ok\n");

    const auto rejected = fs::testing::run_peer(
        {"python3", reader, dir / "t.out", "cln", dir / "damaged.cln"}, dir);
    ASSERT_TRUE(rejected.started);
    EXPECT_EQ(rejected.exit_code, 1);
    // Python also exits with 1 on an uncaught exception, so the message is needed to show that the
    // reader rejected the file for this reason.
    EXPECT_NE(rejected.output.find("cln: string table length is not the rest of the file"),
              std::string::npos)
        << rejected.output;
}

} // namespace
} // namespace asm_tool
