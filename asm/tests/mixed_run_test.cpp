// Mixed 680x0 + DSP56000 sources through the built program.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fs/tests/peer_process.hpp"
#include "fs/tests/scratch_dir.hpp"

namespace {

// The exit code starts at -1, a value that no test expects, so a program that never ran cannot
// pass for a success or for an ordinary failure.
struct MixedRunResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// The program run in a scratch folder, so that messages name the files as
// given; standard output and standard error apart.
struct MixedProgram {
    // The folder is shared by all runs of one test, so output of an earlier run is still there in
    // the next. Tests that check for a missing file must remove it first or use a new name.
    fs::testing::ScratchDir dir;

    // The shell enters the scratch folder and is then replaced by the program through `exec`, so
    // the exit code seen is the program's own.
    MixedRunResult run(const std::vector<std::string>& words) const {
        std::string command = "cd '" + dir.path() + "' && exec '" RE_ROV_PROGRAM "'";
        // Single quotes keep blanks and other special characters intact for the shell. A word must
        // therefore not contain a single quote itself.
        for (const std::string& word : words) command += " '" + word + "'";
        command += " >out.txt 2>err.txt";
        const fs::testing::PeerResult peer = fs::testing::run_peer({"sh", "-c", command}, dir);
        return {peer.started ? peer.exit_code : -1, dir.read("out.txt"), dir.read("err.txt")};
    }

    // Converting to unsigned bytes lets values from 0x80 up compare equal to the numbers in the
    // tables.
    std::vector<std::uint8_t> bytes(std::string_view name) const {
        const std::string text = dir.read(name);
        return {text.begin(), text.end()};
    }
};

// No output name is given, so the image takes its name from the source: m.s gives m.BIN. The
// banner is turned off so that standard error can be compared as a whole.
std::vector<std::string> raw_args(std::vector<std::string> extra, std::string source) {
    std::vector<std::string> words = {"--banner=none", "--raw"};
    words.insert(words.end(), extra.begin(), extra.end());
    words.push_back(std::move(source));
    return words;
}

TEST(MixedRun, BlocksBecomeData) {
    struct BlockDataCase {
        std::string source;
        std::vector<std::uint8_t> image;
    };
    // A DSP word has 24 bits and by default takes four bytes, so the DSP `rts` becomes 00 00 00 0C
    // between the 680x0 words 70 01 and 4E 75. Packed, it takes three bytes, 00 00 0C, and one
    // zero byte follows so that the next instruction starts at an even address. In the cases with
    // two blocks, `two` is 1 when the second block continues after the one word of the first, and
    // 0 when the origins are restored.
    const BlockDataCase cases[] = {
        {"\tmoveq #1,d0\n\t.56001\n\trts\n\t.68000\n\trts\n",
         {0x70, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x4E, 0x75}},
        {"\tmoveq #1,d0\n\t.56001 packed\n\trts\n\t.68000\n\trts\n",
         {0x70, 0x01, 0x00, 0x00, 0x0C, 0x00, 0x4E, 0x75}},
        // Each block continues where the last one ended...
        {"\t.56001\none: nop\n\t.68000\n\t.56001\ntwo: nop\n\t.68000\n\tdc.w two\n",
         {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01}},
        // ...unless popcpu takes back the origins that pushcpu saved.
        {"\tpushcpu dsp56k\none: nop\n\tpopcpu\n\tpushcpu dsp56k\ntwo: nop\n\tpopcpu\n\tdc.w two\n",
         {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00}},
        // An opener in an arm that is not assembled opens nothing.
        {"\tif 0\n\t.56001\none: nop\n\t.68000\n\tendif\n\tdc.w 5\n", {0x00, 0x05}},
    };
    MixedProgram program;
    ASSERT_TRUE(program.dir.ok());
    for (const BlockDataCase& c : cases) {
        SCOPED_TRACE(c.source);
        program.dir.write("m.s", c.source);
        const MixedRunResult run = program.run(raw_args({}, "m.s"));
        // Every case reuses m.s and m.BIN, so the exit code must be asserted before the image is
        // read. Otherwise the image of the previous case could be compared.
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(program.bytes("m.BIN"), c.image);
    }
}

TEST(MixedRun, UnterminatedBlocks) {
    MixedProgram program;
    ASSERT_TRUE(program.dir.ok());
    program.dir.write("u.s", "\t.56001\n\trts\n");
    const MixedRunResult run = program.run(raw_args({}, "u.s"));
    EXPECT_EQ(run.exit_code, 1);
    // The error is placed at the line of the opener and not at the end of the source where the
    // closer was found missing.
    EXPECT_EQ(run.err,
              "u.s:1: error: unterminated DSP block (missing closer: .68000, popcpu, or cpu "
              "68xxx)\n");
    EXPECT_FALSE(program.dir.has("u.BIN"));

    // With --json the report is read from standard output, and its code tells a failure of the
    // mixed pass from one of the 680x0 assembler.
    const MixedRunResult json = program.run(raw_args({"--json"}, "u.s"));
    EXPECT_EQ(json.exit_code, 1);
    EXPECT_NE(json.out.find("\"code\": \"hetero_dsp_error\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"message\": \"heterogeneous DSP assembly error\""),
              std::string::npos);

    // In Rmac a bare opener before any 680x0 code, never closed, leaves the
    // source to the 680x0 assembler.
    const MixedRunResult rmac = program.run(raw_args({"--dialect=rmac"}, "u.s"));
    EXPECT_EQ(rmac.exit_code, 1);
    EXPECT_NE(rmac.err.find("RMAC target '.56001' is not supported in re-rov (680x0 only)"),
              std::string::npos)
        << rmac.err;
    // Here the code must be that of the plain assembler, as the source was never treated as mixed.
    const MixedRunResult rmac_json = program.run(raw_args({"--dialect=rmac", "--json"}, "u.s"));
    EXPECT_NE(rmac_json.out.find("\"code\": \"assembly_failed\""), std::string::npos);

    struct RmacLeadCase {
        std::string lead;
        bool unterminated;
    };
    for (const RmacLeadCase& c : {RmacLeadCase{"\tmoveq #1,d0\n", true},
                                  RmacLeadCase{"; comment\n", false}}) {
        SCOPED_TRACE(c.lead);
        program.dir.write("r.s", c.lead + "\t.56001\n\trts\n");
        const MixedRunResult lead = program.run(raw_args({"--dialect=rmac"}, "r.s"));
        EXPECT_EQ(lead.exit_code, 1);
        // Two truth values are compared, so the message must be present for the first lead and
        // absent for the second.
        EXPECT_EQ(lead.err.find("r.s:2: error: unterminated DSP block") != std::string::npos,
                  c.unterminated)
            << lead.err;
    }
}

TEST(MixedRun, DeprecatedFormsWarnAtTheLevelOfDirectiveDropped) {
    MixedProgram program;
    ASSERT_TRUE(program.dir.ok());
    program.dir.write("d.s", "\tmoveq #1,d0\n\tdsp\n\tnop\n\tenddsp\n\trts\n");
    const std::string dsp_text =
        "d.s:2: 'dsp' directive is deprecated; use '.56001' or 'pushcpu 56001'";
    const std::string enddsp_text =
        "d.s:4: 'enddsp' directive is deprecated; use '.68000' or 'popcpu'";

    const MixedRunResult warned = program.run(raw_args({}, "d.s"));
    ASSERT_EQ(warned.exit_code, 0) << warned.err;
    // The comparison covers all of standard error, so there must be exactly one warning for each
    // of the two words, in source order.
    EXPECT_EQ(warned.err, "re-rov: warning: " + dsp_text + "\nre-rov: warning: " + enddsp_text +
                              "\n");
    // The four zero bytes in the middle are the DSP `nop`, so the deprecated forms still assemble
    // the block as usual.
    EXPECT_EQ(program.bytes("d.BIN"),
              (std::vector<std::uint8_t>{0x70, 0x01, 0x00, 0x00, 0x00, 0x00, 0x4E, 0x75}));

    // The image of the first run has to go, or the check after the failing run would find it and
    // prove nothing.
    ASSERT_EQ(std::remove((program.dir / "d.BIN").c_str()), 0);
    const MixedRunResult raised = program.run(raw_args({"-Werror=directive-dropped"}, "d.s"));
    EXPECT_EQ(raised.exit_code, 1);
    EXPECT_EQ(raised.err,
              "re-rov: error: " + dsp_text + "\nre-rov: error: " + enddsp_text + "\n");
    EXPECT_FALSE(program.dir.has("d.BIN"));

    // Turning the warning off silences both messages but does not drop the block. The image found
    // afterwards must come from this run, since the one before left none.
    const MixedRunResult quiet = program.run(raw_args({"-Wno-directive-dropped"}, "d.s"));
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_TRUE(program.dir.has("d.BIN"));
}

TEST(MixedRun, FailuresAfterConvergence) {
    MixedProgram program;
    ASSERT_TRUE(program.dir.ok());
    // The last host round runs with the source's own warning levels.
    program.dir.write("k.s", "\tnop\n\t.56001\n\tnop\n\t.68000\n\tfrobx d0\n");
    // The raised warning level must not hide the real error. The JSON report locates it by line
    // only, inside the failure of the mixed pass, while the plain run below gives the column as
    // well.
    const MixedRunResult raised =
        program.run({"--banner=none", "--obj", "-Werror=implicit-extern", "--json", "k.s"});
    EXPECT_EQ(raised.exit_code, 1);
    EXPECT_NE(raised.out.find("\"code\": \"hetero_dsp_error\""), std::string::npos) << raised.out;
    EXPECT_NE(raised.out.find("k.s:5: error: unknown mnemonic 'frobx'"), std::string::npos);
    const MixedRunResult plain = program.run({"--banner=none", "--obj", "k.s"});
    EXPECT_EQ(plain.exit_code, 1);
    EXPECT_EQ(plain.err, "k.s:5:2: error: unknown mnemonic 'frobx'\n");

    // `ext` is defined nowhere in this source. An object file may leave such a symbol open, so the
    // first run succeeds.
    program.dir.write("j.s", "\tjsr ext\n\t.56001\n\tnop\n\t.68000\n");
    const MixedRunResult object = program.run({"--banner=none", "--obj", "j.s"});
    EXPECT_EQ(object.exit_code, 0) << object.err;
    EXPECT_TRUE(program.dir.has("j.o"));
    // Removed so that the last check of this test shows that the failing run wrote no object.
    std::filesystem::remove(program.dir / "j.o");
    const MixedRunResult undeclared =
        program.run({"--banner=none", "--obj", "-Werror=implicit-extern", "--json", "j.s"});
    EXPECT_EQ(undeclared.exit_code, 1);
    EXPECT_NE(undeclared.out.find("\"code\": \"hetero_dsp_error\""), std::string::npos)
        << undeclared.out;
    EXPECT_NE(undeclared.out.find("j.s:1: error: 'ext' is not declared in this file"), std::string::npos)
        << undeclared.out;
    EXPECT_FALSE(program.dir.has("j.o"));
}

TEST(MixedRun, AHeaderKeepsTheSourceLines) {
    MixedProgram program;
    ASSERT_TRUE(program.dir.ok());
    // The header has no final newline. It must neither run into the first source line nor shift
    // the line numbers that follow.
    program.dir.write("h.s", "; header");
    program.dir.write("m.s", "\tnop\n\t.56001\n\tfrob\n\t.68000\n");
    const MixedRunResult dsp = program.run(raw_args({"--header=h.s"}, "m.s"));
    EXPECT_EQ(dsp.exit_code, 1);
    EXPECT_EQ(dsp.err, "m.s:3: error: unknown mnemonic 'frob'\n");

    program.dir.write("m.s", "\tnop\n\t.56001\n\tnop\n\t.68000\n\tfrobx d0\n");
    const MixedRunResult host = program.run(raw_args({"--header=h.s"}, "m.s"));
    EXPECT_EQ(host.exit_code, 1);
    // The same holds for an error on the 680x0 side after the block, which is reported with its
    // column too.
    EXPECT_EQ(host.err, "m.s:5:2: error: unknown mnemonic 'frobx'\n");
}

TEST(MixedRun, IncludeProblemsOfPlainSourcesAreTheAssemblersOwn) {
    MixedProgram program;
    ASSERT_TRUE(program.dir.ok());
    // A file missing for `#include` only gives a warning and the line is skipped, while one
    // missing for `include` below is an error. Neither source has a DSP block, so the messages
    // keep the assembler's own form with line and column.
    program.dir.write("w.s", "#include \"x.s\"\n\tnop\n");
    const MixedRunResult warned = program.run(raw_args({}, "w.s"));
    EXPECT_EQ(warned.exit_code, 0);
    EXPECT_EQ(warned.err, "w.s:1:1: warning: #include 'x.s': file not found; skipped\n");

    program.dir.write("n.s", "\tnop\n\tinclude \"nofile.i\"\n");
    const MixedRunResult missing = program.run(raw_args({}, "n.s"));
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "n.s:2:1: error: cannot find include file 'nofile.i'\n");
    // The failure must carry the plain assembler's code even though the source is first checked
    // for DSP blocks.
    const MixedRunResult json = program.run(raw_args({"--json"}, "n.s"));
    EXPECT_NE(json.out.find("\"code\": \"assembly_failed\""), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find("hetero_dsp_error"), std::string::npos);
}

// The DSP words of a block agree with a56 where it is installed.
TEST(MixedRun, DspWordsAgreeWithA56) {
    if (fs::testing::find_on_path("a56").empty()) {
        GTEST_SKIP() << "a56 is not installed: the comparison of DSP words is skipped";
    }
    MixedProgram program;
    ASSERT_TRUE(program.dir.ok());
    program.dir.write("t.a56", "\tnop\n\trts\n");
    const auto peer = fs::testing::run_peer({"a56", "-o", program.dir / "t.out",
                                             program.dir / "t.a56"}, program.dir);
    ASSERT_TRUE(peer.started);
    ASSERT_EQ(peer.exit_code, 0) << peer.output;
    // The words are the last field of the trailing "space address word" lines.
    std::vector<std::uint8_t> words;
    std::istringstream lines(program.dir.read("t.out"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string space;
        std::string address;
        std::string word;
        std::string extra;
        // A line is taken only if it has exactly three fields, the first one character long and
        // the last six. Shorter or longer lines and other field sizes are passed over.
        if (!(fields >> space >> address >> word) || (fields >> extra) || space.size() != 1 ||
            word.size() != 6) {
            continue;
        }
        const auto value = static_cast<std::uint32_t>(std::stoul(word, nullptr, 16));
        // Each 24-bit word is widened to four bytes, a zero byte and then the high byte first, to
        // match the default layout of a block: 00000C becomes 00 00 00 0C.
        words.insert(words.end(), {0x00, static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value)});
    }
    // Two instructions at four bytes each make eight. If the listing were not understood, this
    // stops the test before an empty list is used for the comparison.
    ASSERT_EQ(words.size(), 8u) << program.dir.read("t.out");

    program.dir.write("m.s", "\t.56001 noeven\n\tnop\n\trts\n\t.68000\n");
    const MixedRunResult run = program.run(raw_args({}, "m.s"));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(program.bytes("m.BIN"), words);
}

// A block's failure reads as located errors, without the program's prefix;
// a symbol the 680x0 side has but the block did not import says how to.
TEST(MixedRun, BlockFailuresAreLocatedErrorsWithTheImportHint) {
    MixedProgram program;
    ASSERT_TRUE(program.dir.ok());
    const std::string tail = "\tdc      SIZE\n\tdc      nosuch\n\t.68000\n";
    program.dir.write("mx.s", "SIZE    equ     32\n\tsection text\nstart:  rts\n\t.56001\n" + tail);
    const MixedRunResult run = program.run({"--banner=none", "--raw", "-o", "mx.bin", "mx.s"});
    EXPECT_EQ(run.exit_code, 1);
    // Both symbols are unresolved inside the block, but only SIZE exists on the 680x0 side, so
    // only its message carries the hint. One failure does not stop the other from being reported.
    EXPECT_EQ(run.err,
              "mx.s:5: error: unresolved symbol 'SIZE' (a 680x0 symbol; import it with "
              "dsp_import_struct SIZE,1)\n"
              "mx.s:6: error: unresolved symbol 'nosuch'\n");
    EXPECT_FALSE(program.dir.has("mx.bin"));

    // A label of an earlier block is a 680x0 symbol by now.
    program.dir.write("j.s", "\t.56001\nfirst:  nop\n\t.68000\n\tnop\n\t.56001\n\tjmp first\n"
                             "\t.68000\n");
    const MixedRunResult jump = program.run({"--banner=none", "--raw", "-o", "j.bin", "j.s"});
    EXPECT_EQ(jump.exit_code, 1);
    EXPECT_EQ(jump.err,
              "j.s:6: error: unresolved symbol 'first' (a 680x0 symbol; import it with "
              "dsp_import_struct first,1)\n");

    // Imported, the value reaches the block.
    program.dir.write("mi.s", "SIZE    equ     32\n\tsection text\nstart:  rts\n\t.56001\n"
                              "\tdsp_import_struct SIZE,1\n\tdc      SIZE\n\t.68000\n");
    const MixedRunResult imported =
        program.run({"--banner=none", "--raw", "-o", "mi.bin", "mi.s"});
    EXPECT_EQ(imported.exit_code, 0) << imported.err;
    // The first two bytes are the 680x0 `rts`. The next four are the DSP word that holds the
    // imported value, 32 or 0x20, in its lowest byte.
    EXPECT_EQ(program.bytes("mi.bin"), (std::vector<std::uint8_t>{0x4E, 0x75, 0, 0, 0, 0x20}));
}

}  // namespace
