// DSP56000 sources through the built program: the words and the messages a
// user sees, including what reaches the terminal from hostile bytes.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fs/tests/peer_process.hpp"
#include "fs/tests/scratch_dir.hpp"

namespace {

struct DspProgramResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// The program run in a scratch folder, so that messages name the files as
// given; standard output and standard error apart.
struct DspProgram {
    fs::testing::ScratchDir dir;

    DspProgramResult run(const std::vector<std::string>& words) const {
        std::string command = "cd '" + dir.path() + "' && exec '" RE_ROV_PROGRAM "' --banner=none";
        for (const std::string& word : words) command += " '" + word + "'";
        command += " >out.txt 2>err.txt";
        const fs::testing::PeerResult peer = fs::testing::run_peer({"sh", "-c", command}, dir);
        return {peer.started ? peer.exit_code : -1, dir.read("out.txt"), dir.read("err.txt")};
    }
};

// The P words of a LOD file, as its data lines show them.
std::string lod_p_words(std::string_view lod) {
    constexpr std::string_view start = "_DATA P 0000\n";
    const std::size_t at = lod.find(start);
    if (at == std::string_view::npos) return "<no P data at 0>";
    const std::size_t from = at + start.size();
    return std::string(lod.substr(from, lod.find('_', from) - from));
}

constexpr std::string_view kCannotEvaluate =
    "expression cannot be evaluated (division by zero or unknown @-function)";

// Each source alone in x.asm56: its words when it assembles, else its one
// message, and the warnings it gives either way.
TEST(DspProgram, MessagesAndWordsOfOneLineSources) {
    struct MessageCase {
        std::string source;
        std::string err;          // standard error, whole
        std::string words = {};   // P words from 0 when it assembles
    };
    const auto error = [](int line, std::string_view text) {
        return fmt::format("x.asm56:{}: error: {}\n", line, text);
    };
    const auto warning = [](int line, std::string_view text) {
        return fmt::format("x.asm56:{}: warning: {}\n", line, text);
    };
    const std::string high = "fraction out of range (-1.0 <= x < 1.0), saturated to $7FFFFF";
    const std::string low = "fraction out of range (-1.0 <= x < 1.0), saturated to $800000";
    const MessageCase cases[] = {
        // Fractions hold at the ends of their range, with one warning.
        {"\torg p:0\n\tdc 1.0\n", warning(2, high), "7FFFFF\n"},
        {"\torg p:0\n\tdc -1.0\n", "", "800000\n"},
        {"\torg p:0\n\tdc 1.5\n", warning(2, high), "7FFFFF\n"},
        {"\torg p:0\n\tdc -1.5\n", warning(2, low), "800000\n"},
        {"\torg p:0\n\tdc @cos(0.0)\n", warning(2, high), "7FFFFF\n"},
        {"\torg p:0\n\tdc -0.5\n", "", "C00000\n"},
        {"\torg p:0\n\tdc 0.5\n", "", "400000\n"},
        {"\torg p:0\n\tdc 1.0,2.0\n", warning(2, high), "7FFFFF 7FFFFF\n"},
        {"\torg p:0\n\tmove #1.0,x0\n", warning(2, high), "44F400 7FFFFF\n"},
        {"\torg p:0\n\tmove #-1.0,x0\n", "", "44F400 800000\n"},
        // What the chip runs other than it reads.
        {"\torg p:$100,$200\n\tnop\n\torg p:0\n\tdc 1\n",
         warning(1, "org load address P:$200 ignored; words are placed at P:$100"), "000001\n"},
        {"\torg p:$40,p:$40\n\torg p:0\n\tdc 1\n", "", "000001\n"},
        {"\tdo #0,done\n\tnop\ndone\n", warning(1, "loop count 0 means 65536 repetitions"),
         "060080 000002 000000\n"},
        {"n equ 2\n\trep #n*2-4\n", warning(2, "loop count 0 means 65536 repetitions"),
         "0600A0\n"},
        {"\tdo x0,done\n\tnop\ndone\n", "", "06C400 000002 000000\n"},
        // Messages that name the problem.
        {"\tadd x0,y0,a\n", error(1, "encode error: no form of add takes these operands")},
        {"\tMPY x1,x1,a\n", error(1, "encode error: no form of mpy takes these operands")},
        {"\tmove x:(r0)+,x3\n", error(1, "bad operands: not a register: x3")},
        {"\tmove x3,y:(r4)+\n", error(1, "bad operands: not a register: x3")},
        {"\tnorm r0,acc\n", error(1, "bad operands: not a register: acc")},
        {"\tdc nosuch\n", error(1, "unresolved symbol 'nosuch'")},
        {"\tdc 1,2+nosuch,other\n", error(1, "unresolved symbol 'nosuch'") +
                                        error(1, "unresolved symbol 'other'")},
        {"\torg p:nosuch\n", error(1, "unresolved symbol 'nosuch'")},
        {"\tds nosuch\n", error(1, "unresolved symbol 'nosuch'")},
        {"\tdsm nosuch\n", error(1, "unresolved symbol 'nosuch'")},
        {"\tbsc nosuch,1\n", error(1, "unresolved symbol 'nosuch'")},
        {"\talign nosuch\n", error(1, "unresolved symbol 'nosuch'")},
        {"\tjmp nosuch\n", error(1, "unresolved symbol 'nosuch'")},
        {"\tmove #1/0,x0\n", error(1, kCannotEvaluate)},
        {"\tdc 1/0\n", error(1, kCannotEvaluate)},
        {"\torg p:@nosuch(1)\n", error(1, kCannotEvaluate)},
        // A mnemonic in column 0 before a directive that names a label.
        {"neg equ -1\n\torg p:0\n\tdc neg\n", "", "FFFFFF\n"},
        {"abs equ 5\n\torg p:0\n\tdc abs\n", "", "000005\n"},
        {"rnd dc 7\n\tdc rnd\n", "", "000007 000000\n"},
        {"\torg p:0\n\tillegal\n", "", "000005\n"},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.source);
        const DspProgram program;
        ASSERT_TRUE(program.dir.ok());
        program.dir.write("x.asm56", c.source);
        const DspProgramResult run = program.run({"x.asm56"});
        const bool failed = c.err.find(": error: ") != std::string::npos;
        EXPECT_EQ(run.exit_code, failed ? 1 : 0);
        EXPECT_EQ(run.err, c.err);
        if (!failed) {
            EXPECT_EQ(lod_p_words(program.dir.read("x.lod")), c.words);
        }
    }
}

// The report options of 680x0 runs make nothing in a DSP56000 run and say
// so, once each; the run goes on.
TEST(DspProgram, ReportOptionsAreIgnoredAloud) {
    struct IgnoredCase {
        std::vector<std::string> words;
        std::string err;
    };
    const IgnoredCase cases[] = {
        {{"--listing"}, "re-rov: --listing ignored for DSP56000 sources\n"},
        {{"--listing=l.txt"}, "re-rov: --listing ignored for DSP56000 sources\n"},
        {{"--cycles"}, "re-rov: --cycles ignored for DSP56000 sources\n"},
        {{"--cycles=c.txt"}, "re-rov: --cycles ignored for DSP56000 sources\n"},
        {{"--functions"}, "re-rov: --functions ignored for DSP56000 sources\n"},
        {{"--summary"}, "re-rov: --summary ignored for DSP56000 sources\n"},
        {{"--listing=l.txt", "--cycles", "--summary"},
         "re-rov: --listing ignored for DSP56000 sources\n"
         "re-rov: --cycles ignored for DSP56000 sources\n"
         "re-rov: --summary ignored for DSP56000 sources\n"},
    };
    for (const IgnoredCase& c : cases) {
        SCOPED_TRACE(c.words.front());
        const DspProgram program;
        ASSERT_TRUE(program.dir.ok());
        program.dir.write("t.asm56", "\tnop\n");
        std::vector<std::string> words = c.words;
        words.push_back("t.asm56");
        const DspProgramResult run = program.run(words);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, c.err);
        const std::string lod = program.dir.read("t.lod");
        EXPECT_EQ(lod, "_START MAIN\n_DATA P 0000\n000000\n_END\n");
        // A bare --cycles would have written to standard output.
        EXPECT_EQ(run.out, fmt::format("wrote t.lod ({} bytes)\n", lod.size()));
        EXPECT_FALSE(program.dir.has("l.txt"));
        EXPECT_FALSE(program.dir.has("c.txt"));
        EXPECT_FALSE(program.dir.has("t.lst"));
    }
}

// Every byte of standard error is printable ASCII or a line feed.
::testing::AssertionResult terminal_safe(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c != '\n' && (byte < 0x20 || byte >= 0x7F)) {
            return ::testing::AssertionFailure() << fmt::format("byte ${:02X} in {}", byte, text);
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(DspProgram, HostileBytesAreEscapedOncePerLine) {
    std::string control_run;
    // Control bytes other than white space, line ends and the DOS end mark.
    for (int i = 0; i < 300; ++i) {
        const int byte = 1 + i % 31;
        const bool skipped = byte == '\t' || byte == '\n' || byte == '\r' || byte == 0x1A;
        control_run += static_cast<char>(skipped ? 1 : byte);
    }
    struct HostileCase {
        std::string source;
        std::string err;
    };
    const HostileCase cases[] = {
        {"\tmove \x1B[31mx0,a\n", "h.asm56:1: error: unexpected character '\\u{1b}'\n"},
        {std::string("\tnop\0\n", 6), "h.asm56:1: error: unexpected character '\\0'\n"},
        {control_run + "\n", "h.asm56:1: error: unexpected character '\\u{1}'\n"},
        // Sources are read as Atari text: $9B arrives as the UTF-8 form of
        // its character, whose first byte is what the lexer stops at.
        {"\tnop \x9B\n\tnop \x7F\n",
         "h.asm56:1: error: unexpected character '\\u{ee}'\n"
         "h.asm56:2: error: unexpected character '\\u{7f}'\n"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.err);
        const DspProgram program;
        ASSERT_TRUE(program.dir.ok());
        program.dir.write("h.asm56", c.source);
        const DspProgramResult run = program.run({"h.asm56"});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(terminal_safe(run.err));
    }
}

// A product given back as a source: a few escaped lines, not a flood.
TEST(DspProgram, ABinaryGivenAsASourceGivesAFewSafeLines) {
    const DspProgram program;
    ASSERT_TRUE(program.dir.ok());
    std::string source = "\torg p:0\n";
    for (int i = 0; i < 64; ++i) source += fmt::format("\tdc ${:06X}\n", (i * 0x010307) & 0xFFFFFF);
    program.dir.write("s.asm56", source);
    ASSERT_EQ(program.run({"--format=p56", "-o", "made.p56", "s.asm56"}).exit_code, 0);
    const std::string product = program.dir.read("made.p56");
    ASSERT_GT(product.size(), 64u * 3);
    const DspProgramResult run = program.run({"-o", "again.lod", "made.p56"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(terminal_safe(run.err));
    const auto lines = static_cast<std::size_t>(std::count(run.err.begin(), run.err.end(), '\n'));
    EXPECT_GE(lines, 1u);
    // A few lines: the lexer's first problem of each line, then the parser's.
    EXPECT_LE(lines, 8u) << run.err;
    EXPECT_FALSE(program.dir.has("again.lod"));
}

}  // namespace
