// DSP56000 runs of the driver: each input assembled on its own and written
// in the chosen output form, over an in-memory host.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "asm/src/dsp/dsp_assemble.hpp"
#include "asm/tests/cli_test_support.hpp"
#include "asm/tests/driver_test_support.hpp"
#include "fs/src/mem/mem_fs.hpp"
#include "fs/tests/peer_process.hpp"
#include "fs/tests/scratch_dir.hpp"

namespace asm_tool {
namespace {

using DspRunJson = nlohmann::json;
using test::MemoryHost;

// Drives complete command-line runs on DSP56000 sources and compares the exit code, stdout, stderr
// and written files with fixed text. A test fills a MemoryHost with sources, passes its options
// through run_words, then reads results back from the same host, where "<missing>" stands for a
// file that was not written. Table-driven tests build a new host per case, so an output left by
// one case cannot satisfy the next. The last test first checks the instruction words against a
// fixed list, then repeats the comparison with a56 in a real directory when that program is
// installed.
constexpr std::string_view kNopRts = "\tnop\n\trts\n";
constexpr std::string_view kNopRtsLod = "_START MAIN\n_DATA P 0000\n000000 00000C\n_END\n";

// Gives bytes as two-digit hex separated by single spaces, so the bytes 0 and 12 become "00 0C"
// and no bytes give an empty string. The loop variable is unsigned char because a signed char of
// 0x80 or more would format as a negative number.
std::string dsp_cli_hex(std::string_view bytes) {
    std::string out;
    for (unsigned char byte : bytes) out += fmt::format("{}{:02X}", out.empty() ? "" : " ", byte);
    return out;
}

// Puts the program name and the banner option in front of the caller's words, as a command line
// would have them. The words come by value, so the insertion leaves a case table's own vector
// unchanged. Files the run writes are then read back through the host that was passed in.
CapturedRun run_words(const MemoryHost& host, std::vector<std::string> words) {
    words.insert(words.begin(), {"re-rov", "--banner=none"});
    return run_captured(std::move(words), host.context);
}

TEST(DspRun, EachFormatIsWrittenBesideItsSourceOrUnderTheNamedPath) {
    struct DspRunOutputCase {
        std::vector<std::string> words;
        std::string output;
        std::string expected;  // text, or hex bytes for the binary forms
        // Defaults to false so that text cases can leave it out. When true, the written file goes
        // through dsp_cli_hex before the comparison.
        bool hex = false;
    };
    // The c.4 form of the program, as the assembler writes it.
    dsp_asm_core::DspOptions c4;
    // No option in the out.h case names a format, so matching these bytes shows that the .h ending
    // of the -o path selects C4.
    c4.format = dsp_asm_core::DspOutputFormat::C4;
    const auto header = assemble_dsp_bytes(kNopRts, "prog.asm56", c4, fs::new_mem_fs());
    // The result is dereferenced on the next line, which is valid only when assembly succeeded, so
    // a failure has to stop the test here.
    ASSERT_TRUE(header);
    const std::string header_text(header->begin(), header->end());

    const DspRunOutputCase cases[] = {
        {{"prog.asm56"}, "prog.lod", std::string(kNopRtsLod)},
        {{"--raw", "prog.asm56"}, "prog.BIN", "00 00 00 00 00 0C", true},
        {{"-o", "out.h", "prog.asm56"}, "out.h", header_text},
        {{"--format=dsp", "prog.asm56"}, "prog.DSP",
         "00 00 00 1C 00 00 00 00 00 00 00 00 00 00 00 08 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 00 00 00 00 0C",
         true},
        // Any source is a DSP source under --cpu=56001.
        {{"--cpu=56001", "prog.src"}, "prog.lod", std::string(kNopRtsLod)},
    };
    for (const DspRunOutputCase& c : cases) {
        SCOPED_TRACE(test::joined(c.words));
        MemoryHost host;
        host.write("prog.asm56", kNopRts);
        host.write("prog.src", kNopRts);
        const CapturedRun run = run_words(host, c.words);
        EXPECT_EQ(run.exit_code, 0u) << run.stderr_text;
        const std::string written = host.read(c.output);
        EXPECT_EQ(c.hex ? dsp_cli_hex(written) : written, c.expected);
        // The count is the size of the file itself, not of its hex text: prog.BIN reports 6 bytes
        // although its hex form has 17 characters.
        EXPECT_EQ(run.stdout_text, fmt::format("wrote {} ({} bytes)\n", c.output, written.size()));
        EXPECT_EQ(run.stderr_text, "");
    }
}

TEST(DspRun, NoEmitAndA680x0CpuWriteNoDspOutput) {
    MemoryHost host;
    host.write("prog.asm56", kNopRts);
    // The run still succeeds, but it prints no "wrote" line and leaves no prog.lod.
    const CapturedRun quiet = run_words(host, {"--no-emit", "prog.asm56"});
    EXPECT_EQ(quiet.exit_code, 0u) << quiet.stderr_text;
    EXPECT_EQ(quiet.stdout_text, "");
    EXPECT_EQ(host.read("prog.lod"), "<missing>");

    // A named 680x0 CPU makes the same file an input of a 680x0 run.
    host.write("prog.ASM56", kNopRts);
    // The report's cpu field shows which CPU the run took, and the absence of prog.lod shows that
    // the .ASM56 ending did not bring back the DSP path. The exit code is not part of this check.
    const CapturedRun m68k = run_words(host, {"--json", "--cpu=68000", "prog.ASM56"});
    const DspRunJson report = DspRunJson::parse(m68k.stdout_text);
    EXPECT_EQ(report["command"]["cpu"], "68000");
    EXPECT_EQ(host.read("prog.lod"), "<missing>");
}

// The kind follows the chosen form: --raw is recorded as "raw", while the default LOD and the cld
// form are both "dsp". The recorded byte count must equal the size of the file in the host.
TEST(DspRun, TheReportRecordsOutputsUnderTheRunKind) {
    struct DspRunKindCase {
        std::vector<std::string> words;
        std::string path;
        std::string kind;
    };
    const DspRunKindCase cases[] = {
        {{"prog.asm56"}, "prog.lod", "dsp"},
        {{"--raw", "prog.asm56"}, "prog.BIN", "raw"},
        {{"--format=cld", "prog.asm56"}, "prog.cld", "dsp"},
    };
    for (const DspRunKindCase& c : cases) {
        SCOPED_TRACE(test::joined(c.words));
        MemoryHost host;
        host.write("prog.asm56", kNopRts);
        std::vector<std::string> words{"--json"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const CapturedRun run = run_words(host, words);
        // With --json the report goes to stdout, so that is the text shown when the check fails.
        EXPECT_EQ(run.exit_code, 0u) << run.stdout_text;
        const DspRunJson report = DspRunJson::parse(run.stdout_text);
        // The report is const, and indexing a const JSON array past its end is undefined
        // behaviour, so the size must be established before element 0 is read.
        ASSERT_EQ(report["outputs"].size(), 1u) << run.stdout_text;
        EXPECT_EQ(report["outputs"][0]["path"], c.path);
        EXPECT_EQ(report["outputs"][0]["kind"], c.kind);
        EXPECT_EQ(report["outputs"][0]["bytes"], host.read(c.path).size());
    }
}

// The source is a single "dc FOO", so the one data word in the LOD file shows how the definition
// was read. FOO=-1 gives FFFFFF, the 24-bit two's complement form, and a bare FOO counts as 1.
// Repeated radix prefixes on an origin are accepted: $$0x0x1F moves the block to 001F. The value
// 100000000 consists of digits alone and is still refused, so an origin is checked for size as
// well as spelling.
TEST(DspRun, DefinitionsAndOrigins) {
    struct DspRunSettingCase {
        std::vector<std::string> words;
        std::string lod_data;  // the line after the _DATA line, or the stderr text
        // The origin is part of this line, so a case that sets --org-p must give its own. Refused
        // cases leave it empty, since no LOD file is compared for them.
        std::string data_line = "_DATA P 0000";
        bool fails = false;
    };
    const DspRunSettingCase cases[] = {
        {{"-D", "FOO=$10"}, "000010"},
        {{"-D", "FOO=0x10"}, "000010"},
        {{"-D", "FOO= 16"}, "000010"},
        {{"--define=FOO=-1"}, "FFFFFF"},
        {{"-D", "FOO"}, "000001"},
        {{"-D", "FOO=1", "--org-p=$$0x0x1F"}, "000001", "_DATA P 001F"},
        {{"-D", "FOO=zz"}, "re-rov: bad -D value: FOO=zz\n", "", true},
        // Definitions are checked first, then the origins from P to Y.
        {{"-D", "FOO=zz", "--org-p=zz"}, "re-rov: bad -D value: FOO=zz\n", "", true},
        {{"--org-p=zz"}, "re-rov: bad --org-p: zz\n", "", true},
        {{"--org-y=q", "--org-x=1g"}, "re-rov: bad --org-x: 1g\n", "", true},
        {{"--org-y=100000000"}, "re-rov: bad --org-y: 100000000\n", "", true},
    };
    for (const DspRunSettingCase& c : cases) {
        SCOPED_TRACE(test::joined(c.words));
        MemoryHost host;
        host.write("d.asm56", "\tdc FOO\n");
        std::vector<std::string> words = c.words;
        // A refused setting ends the run before any input is read, so a
        // missing input says nothing.
        words.push_back(c.fails ? "missing.asm56" : "d.asm56");
        const CapturedRun run = run_words(host, words);
        if (c.fails) {
            EXPECT_EQ(run.exit_code, 1u);
            EXPECT_EQ(run.stderr_text, c.lod_data);
            continue;
        }
        EXPECT_EQ(run.exit_code, 0u) << run.stderr_text;
        EXPECT_EQ(host.read("d.lod"),
                  fmt::format("_START MAIN\n{}\n{}\n_END\n", c.data_line, c.lod_data));
    }
    MemoryHost host;
    // The host holds no x.asm56, so getting invalid_origin rather than a read error confirms that
    // settings are checked first under --json too.
    const CapturedRun json = run_words(host, {"--json", "--org-x=zz", "x.asm56"});
    EXPECT_EQ(DspRunJson::parse(json.stdout_text)["error"]["code"], "invalid_origin");
}

TEST(DspRun, SeveralInputs) {
    MemoryHost host;
    host.write("a.asm56", kNopRts);
    host.write("b.asm56", "loop\tnop\nloop\tnop\n");
    host.write("c.asm56", "\tnop\n");

    // An output path with several inputs is refused before anything is read.
    const CapturedRun ambiguous = run_words(host, {"-o", "x.lod", "missing.asm56", "a.asm56"});
    EXPECT_EQ(ambiguous.exit_code, 1u);
    EXPECT_EQ(ambiguous.stderr_text,
              "re-rov: -o with multiple inputs is ambiguous; omit -o to use per-file names\n");

    // An unreadable input ends the run at once.
    const CapturedRun unreadable = run_words(host, {"missing.asm56", "a.asm56"});
    EXPECT_EQ(unreadable.exit_code, 1u);
    // Only the start of the message, up to the path, is fixed here; the reason after it is left
    // open.
    EXPECT_TRUE(unreadable.stderr_text.starts_with("re-rov: missing.asm56: "))
        << unreadable.stderr_text;
    // a.asm56 is readable and comes second, so a missing a.lod proves that the run stopped instead
    // of skipping the bad input.
    EXPECT_EQ(host.read("a.lod"), "<missing>");
    const CapturedRun unreadable_json = run_words(host, {"--json", "missing.asm56"});
    const DspRunJson read_report = DspRunJson::parse(unreadable_json.stdout_text);
    EXPECT_EQ(read_report["error"]["code"], "read_error");
    EXPECT_EQ(read_report["error"]["message"], "cannot read input file");

    // A failing input is reported and the next one still runs.
    const CapturedRun mixed = run_words(host, {"a.asm56", "b.asm56", "c.asm56"});
    // One failing input makes the whole run exit 1, even though the outputs of a and c are written
    // and kept.
    EXPECT_EQ(mixed.exit_code, 1u);
    EXPECT_EQ(host.read("a.lod"), kNopRtsLod);
    EXPECT_EQ(host.read("b.lod"), "<missing>");
    EXPECT_EQ(host.read("c.lod"), "_START MAIN\n_DATA P 0000\n000000\n_END\n");
    EXPECT_EQ(mixed.stderr_text, "b.asm56:2: error: duplicate label 'loop'\n");
    // The counts are whole file sizes including newlines. For a.lod the four lines take 12 + 13 +
    // 14 + 5 = 44 bytes; c.lod has one word fewer, so its data line takes 7 and the total is 37.
    EXPECT_EQ(mixed.stdout_text, "wrote a.lod (44 bytes)\nwrote c.lod (37 bytes)\n");

    const CapturedRun mixed_json = run_words(host, {"--json", "a.asm56", "b.asm56"});
    EXPECT_EQ(mixed_json.exit_code, 1u);
    const DspRunJson report = DspRunJson::parse(mixed_json.stdout_text);
    EXPECT_EQ(report["error"]["code"], "assembly_error");
    EXPECT_EQ(report["error"]["message"], "DSP assembly error");
    // The one entry belongs to a.asm56. A failed run still lists what it wrote, and b.asm56 adds
    // nothing.
    EXPECT_EQ(report["outputs"].size(), 1u);
}

// An empty source is a valid program: its LOD file has the start and end lines with no _DATA block
// between them. A source that fails to assemble leaves no file at all.
TEST(DspRun, EmptyAndFailingSourcesFromTheCommandLine) {
    MemoryHost host;
    host.write("e.asm56", "");
    const CapturedRun empty = run_words(host, {"e.asm56"});
    EXPECT_EQ(empty.exit_code, 0u) << empty.stderr_text;
    EXPECT_EQ(host.read("e.lod"), "_START MAIN\n_END\n");

    host.write("t.asm56", "loop\tnop\nloop\tnop\n");
    const CapturedRun twice = run_words(host, {"t.asm56"});
    EXPECT_EQ(twice.exit_code, 1u);
    EXPECT_EQ(twice.stderr_text, "t.asm56:2: error: duplicate label 'loop'\n");
    EXPECT_EQ(host.read("t.lod"), "<missing>");
}

TEST(DspRun, IncludesStartInTheSourcesDirectory) {
    MemoryHost host;
    (void)host.fs->create_dir_all("sub");
    (void)host.fs->create_dir_all("other");
    // Both directories hold an inc.asm, with different constants, so the word in the LOD file
    // tells which was included: 000001 for the source's own directory, 000002 for the -I one.
    host.write("sub/p.asm56", "\tinclude 'inc.asm'\n");
    host.write("sub/inc.asm", "\tdc 1\n");
    host.write("other/inc.asm", "\tdc 2\n");
    host.write("other/only.asm", "\tdc 3\n");
    const CapturedRun run = run_words(host, {"-I", "other", "sub/p.asm56"});
    EXPECT_EQ(run.exit_code, 0u) << run.stderr_text;
    EXPECT_EQ(host.read("sub/p.lod"), "_START MAIN\n_DATA P 0000\n000001\n_END\n");

    // The -I directories still serve what the source's directory lacks.
    host.write("sub/p.asm56", "\tinclude 'only.asm'\n");
    // This run overwrites the sub/p.lod of the run before. The word 000003 occurs only in
    // other/only.asm, so it cannot be left over from the first run.
    const CapturedRun fallback = run_words(host, {"--include=other", "sub/p.asm56"});
    EXPECT_EQ(fallback.exit_code, 0u) << fallback.stderr_text;
    EXPECT_EQ(host.read("sub/p.lod"), "_START MAIN\n_DATA P 0000\n000003\n_END\n");
}

// The source puts one word in X memory, which the raw form cannot hold, and that raises the
// warning. The quiet options hide it without changing the bytes, --strict shows it again despite
// --warn-level=0, and -Werror turns it into an error that prevents the output.
TEST(DspRun, WarningsShownHiddenOrPromoted) {
    constexpr std::string_view warning =
        "output format 'bin' only preserves program (P) space; X memory space omitted";
    struct DspRunWarningCase {
        std::vector<std::string> words;
        std::string stderr_text;
        bool written;
    };
    const DspRunWarningCase cases[] = {
        {{}, fmt::format("x.asm56:1: warning: {}\n", warning), true},
        {{"-w"}, "", true},
        {{"--no-warnings"}, "", true},
        {{"--warn-level=0"}, "", true},
        {{"--warn-level=0", "--strict"}, fmt::format("x.asm56:1: warning: {}\n", warning),
         true},
        {{"-Werror"}, fmt::format("x.asm56:1: error: {}\n", warning), false},
    };
    for (const DspRunWarningCase& c : cases) {
        SCOPED_TRACE(test::joined(c.words));
        MemoryHost host;
        host.write("x.asm56", "\tnop\n\torg x:0\n\tdc 1\n");
        std::vector<std::string> words{"--raw", "--errors=errs.txt"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        words.push_back("x.asm56");
        const CapturedRun run = run_words(host, words);
        EXPECT_EQ(run.exit_code, c.written ? 0u : 1u);
        EXPECT_EQ(run.stderr_text, c.stderr_text);
        // The --errors file receives the same text as stderr, and it is not created when there is
        // nothing to report.
        EXPECT_EQ(host.read("errs.txt"), c.stderr_text.empty() ? "<missing>" : c.stderr_text);
        if (c.written) {
            // These three bytes are the NOP from P space. The X word 000001 is left out, as the
            // warning says.
            EXPECT_EQ(dsp_cli_hex(host.read("x.BIN")), "00 00 00");
        } else {
            EXPECT_EQ(host.read("x.BIN"), "<missing>");
        }
    }

    // In the report a promoted warning is an error of the assembly.
    MemoryHost host;
    host.write("x.asm56", "\tnop\n\torg x:0\n\tdc 1\n");
    const CapturedRun shown = run_words(host, {"--json", "--raw", "x.asm56"});
    const DspRunJson report = DspRunJson::parse(shown.stdout_text);
    ASSERT_EQ(report["diagnostics"].size(), 1u) << shown.stdout_text;
    EXPECT_EQ(report["diagnostics"][0]["severity"], "warning");
    EXPECT_EQ(report["diagnostics"][0]["line"], 1);
    const CapturedRun promoted = run_words(host, {"--json", "--raw", "-Werror", "x.asm56"});
    const DspRunJson failed = DspRunJson::parse(promoted.stdout_text);
    ASSERT_EQ(failed["diagnostics"].size(), 1u) << promoted.stdout_text;
    EXPECT_EQ(failed["diagnostics"][0]["severity"], "error");
    EXPECT_EQ(failed["error"]["code"], "assembly_error");
}

// Output and input are compared as files, not as spelled paths, so ./prog.asm56 and
// sub/../prog.asm56 both count as prog.asm56. A clash can also arise without -o, when the form's
// default ending is the one the input already has. The directory sub is created so that the path
// through it resolves. Messages keep each path as it was typed.
TEST(DspRun, AnOutputNeverReplacesItsInput) {
    struct DspRunClobberCase {
        std::vector<std::string> words;
        std::string input;
        std::string message;
    };
    const DspRunClobberCase cases[] = {
        {{"--format=p56", "prog.p56"}, "prog.p56",
         "re-rov: output prog.p56 is the same file as input prog.p56\n"},
        {{"-o", "./prog.asm56", "prog.asm56"}, "prog.asm56",
         "re-rov: output ./prog.asm56 is the same file as input prog.asm56\n"},
        {{"-o", "sub/../prog.asm56", "prog.asm56"}, "prog.asm56",
         "re-rov: output sub/../prog.asm56 is the same file as input prog.asm56\n"},
        {{"--cpu=56001", "--format=asm.4", "x.inc"}, "x.inc",
         "re-rov: output x.inc is the same file as input x.inc\n"},
    };
    for (const DspRunClobberCase& c : cases) {
        SCOPED_TRACE(test::joined(c.words));
        MemoryHost host;
        host.write(c.input, kNopRts);
        (void)host.fs->create_dir("sub");
        const CapturedRun run = run_words(host, c.words);
        EXPECT_EQ(run.exit_code, 1u);
        EXPECT_EQ(run.stderr_text, c.message);
        EXPECT_EQ(host.read(c.input), kNopRts);
    }

    // The clash ends the run before any input is assembled or written; the
    // report names both files.
    MemoryHost host;
    host.write("next.asm56", kNopRts);
    host.write("prog.p56", kNopRts);
    // The clash lies in the second input while the first has none, so a missing next.p56 shows
    // that the outputs of all inputs are checked before work on the first begins.
    const CapturedRun run = run_words(host, {"--json", "--format=p56", "next.asm56", "prog.p56"});
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_EQ(host.read("prog.p56"), kNopRts);
    EXPECT_EQ(host.read("next.p56"), "<missing>");
    const DspRunJson report = DspRunJson::parse(run.stdout_text);
    EXPECT_EQ(report["error"]["code"], "output_clash");
    EXPECT_EQ(report["error"]["message"], "output prog.p56 is the same file as input prog.p56");
}

// The control instructions whose words the program and a56 must agree on,
// ILLEGAL among them.
TEST(DspRunPeer, ControlInstructionWordsAgreeWithA56) {
    constexpr std::string_view source =
        "\torg p:0\n\tnop\n\trts\n\trti\n\tstop\n\twait\n\tenddo\n\tswi\n\treset\n\tillegal\n";
    // One word per instruction in source order, from NOP = 000000 to ILLEGAL = 000005. There are
    // nine, and a LOD data line holds eight, so the last stands on a line of its own.
    constexpr std::string_view words =
        "000000 00000C 000004 000087 000086 00008C 000006 000084\n000005";
    MemoryHost host;
    host.write("w.asm56", source);
    const CapturedRun run = run_words(host, {"w.asm56"});
    ASSERT_EQ(run.exit_code, 0u) << run.stderr_text;
    EXPECT_EQ(host.read("w.lod"), fmt::format("_START MAIN\n_DATA P 0000\n{}\n_END\n", words));

    // The skip comes after the fixed words have been checked, so that part of the test also counts
    // on machines without a56.
    if (fs::testing::find_on_path("a56").empty()) {
        GTEST_SKIP() << "a56 is not installed: the comparison of instruction words is skipped";
    }
    // a56 runs as a separate process and cannot see the in-memory host, so the same source is
    // written again to a real directory.
    const fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    dir.write("w.a56", source);
    const auto peer = fs::testing::run_peer({"a56", "-o", dir / "w.out", dir / "w.a56"}, dir);
    ASSERT_TRUE(peer.started);
    ASSERT_EQ(peer.exit_code, 0) << peer.output;
    // Its object lines read "P <address> <word>"; they are joined as the
    // LOD file's data lines hold them, eight to a line.
    std::string peer_words;
    std::size_t count = 0;
    std::istringstream in(dir.read("w.out"));
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("P ")) continue;
        // The separator goes before a word, which leaves none at either end of the text. Word 0
        // gets nothing, words 1 to 7 a space, and word 8 a newline because 8 % 8 is 0, matching
        // the line break in the expected words.
        if (count != 0) peer_words += count % 8 == 0 ? '\n' : ' ';
        // Takes what follows the last space, which is the word field; the address before it is
        // dropped.
        peer_words += line.substr(line.rfind(' ') + 1);
        ++count;
    }
    EXPECT_EQ(peer_words, words);
}

}  // namespace
}  // namespace asm_tool
