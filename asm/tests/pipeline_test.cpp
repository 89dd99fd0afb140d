// 680x0 runs of the driver: sources assembled into objects, raw images and
// linked GEMDOS executables, over an in-memory host.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "asm/tests/driver_test_support.hpp"
#include "asm/tests/fd_capture.hpp"

namespace asm_tool {
namespace {

using test::MemoryHost;

std::string hex_bytes(std::string_view bytes) {
    std::string out;
    for (unsigned char byte : bytes) {
        out += fmt::format("{}{:02X}", out.empty() ? "" : " ", byte);
    }
    return out;
}

// The data section comes first in the source, so that no instruction refers
// forward; the executable is laid out text first all the same.
constexpr std::string_view first_program =
    "\tdata\nvalue:\tdc.w\t1\n\ttext\n\tmove.l\t#value,d0\n\trts\n";

TEST(Pipeline, TheFirstExecutable) {
    MemoryHost host;
    host.write("t.s", first_program);
    const CapturedRun run = host.run({"--banner=none", "--strip", "t.s"});
    EXPECT_EQ(run.exit_code, 0u) << run.stderr_text;
    EXPECT_NE((run.stdout_text + run.stderr_text).find("wrote t.PRG (43 bytes)"),
              std::string::npos)
        << run.stdout_text << run.stderr_text;
    EXPECT_EQ(hex_bytes(host.read("t.PRG")),
              "60 1A 00 00 00 08 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
              "00 00 20 3C 00 00 00 08 4E 75 00 01 00 00 00 02 00");
}

TEST(Pipeline, SymbolTableAndSidecar) {
    MemoryHost host;
    host.write("t.s", first_program);
    const CapturedRun full = host.run({"--banner=none", "t.s"});
    ASSERT_EQ(full.exit_code, 0u) << full.stderr_text;
    const std::string image = host.read("t.PRG");
    ASSERT_GE(image.size(), 18u);
    EXPECT_EQ(hex_bytes(image.substr(14, 4)), "00 00 00 38");

    const CapturedRun sidecar = host.run({"--banner=none", "--sym=extern", "t.s"});
    ASSERT_EQ(sidecar.exit_code, 0u) << sidecar.stderr_text;
    EXPECT_EQ(hex_bytes(host.read("t.PRG").substr(14, 4)), "00 00 00 00");
    EXPECT_EQ(host.read("t.sym"),
              "00000000 A __text\n00000008 A __data\n00000008 A __etext\n0000000A A __bss\n");

    // The sidecar of an executable named *.sym would replace it.
    const CapturedRun clash =
        host.run({"--banner=none", "--sym=extern", "-o", "prog.sym", "t.s"});
    EXPECT_EQ(clash.exit_code, 1u);
    EXPECT_EQ(host.read("prog.sym"), "<missing>");
    EXPECT_NE(clash.stderr_text.find("prog.sym"), std::string::npos) << clash.stderr_text;
}

TEST(Pipeline, RawImagesAndObjects) {
    MemoryHost host;
    host.write("x.s", "\tmoveq\t#1,d0\n\trts\n");
    const CapturedRun raw = host.run({"--banner=none", "--raw", "x.s"});
    EXPECT_EQ(raw.exit_code, 0u) << raw.stderr_text;
    EXPECT_EQ(hex_bytes(host.read("x.BIN")), "70 01 4E 75");
    EXPECT_NE((raw.stdout_text + raw.stderr_text).find("wrote x.BIN (4 bytes)"),
              std::string::npos);

    const CapturedRun object = host.run({"--banner=none", "--obj", "x.s"});
    EXPECT_EQ(object.exit_code, 0u) << object.stderr_text;
    EXPECT_EQ(hex_bytes(host.read("x.o").substr(0, 4)), "7F 45 4C 46");
}

TEST(Pipeline, AFailingSourceDoesNotStopTheNext) {
    MemoryHost host;
    host.write("bad.s", "\tmove.l\t#1,\n");
    host.write("good.s", "\tmoveq\t#1,d0\n");
    const CapturedRun run = host.run({"--banner=none", "--obj", "bad.s", "good.s"});
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_NE(host.read("good.o"), "<missing>");
    EXPECT_EQ(host.read("bad.o"), "<missing>");

    const CapturedRun json = host.run({"--json", "--obj", "bad.s", "good.s"});
    EXPECT_EQ(json.exit_code, 1u);
    const auto report = nlohmann::json::parse(json.stdout_text);
    EXPECT_EQ(report["error"]["code"], "assembly_failed") << json.stdout_text;
}

TEST(Pipeline, NoEmitLinksAndWritesNothing) {
    MemoryHost host;
    host.write("t.s", first_program);
    const CapturedRun run = host.run({"--banner=none", "--no-emit", "t.s"});
    EXPECT_EQ(run.exit_code, 0u) << run.stderr_text;
    EXPECT_EQ(host.read("t.PRG"), "<missing>");
}

TEST(Pipeline, DependencyForms) {
    MemoryHost host;
    (void)host.fs->create_dir_all("inc");
    host.write("inc/a.i", "\tnop\n");
    host.write("a.s", "\tinclude\tinc/a.i\n\trts\n");
    const CapturedRun rule = host.run({"--banner=none", "-M", "--raw", "a.s"});
    EXPECT_EQ(rule.exit_code, 0u) << rule.stderr_text;
    EXPECT_EQ(rule.stdout_text, "a.o: a.s inc/a.i\n\n");
    EXPECT_EQ(host.read("a.BIN"), "<missing>");

    const CapturedRun depfile = host.run({"--banner=none", "--MD", "--obj", "a.s"});
    EXPECT_EQ(depfile.exit_code, 0u) << depfile.stderr_text;
    EXPECT_NE(host.read("a.d"), "<missing>");
    EXPECT_NE(host.read("a.o"), "<missing>");
}

// A source whose includes are expanded is assembled from the expansion
// alone; its messages still name the right file, line and column, on a
// failing run and on one that only warns.
TEST(Pipeline, MessagesOfAnExpandedSourceKeepTheirPlaces) {
    MemoryHost host;
    host.write("inc.i", "\tnop\n\tmove.l\t#1,\n");
    host.write("bad.s", "\tnop\n\tinclude\tinc.i\n\tmove.l\t#1,\n\trts\n");
    const CapturedRun failed = host.run({"--banner=none", "--obj", "bad.s"});
    EXPECT_EQ(failed.exit_code, 1u);
    EXPECT_NE(failed.stderr_text.find("inc.i:2:2: error:"), std::string::npos)
        << failed.stderr_text;
    EXPECT_NE(failed.stderr_text.find("bad.s:3:2: error:"), std::string::npos)
        << failed.stderr_text;

    host.write("ok.i", "\tnop\n");
    host.write("warn.s", "\tinclude\tok.i\n\tnop\n\tbra.s\tfar\n\tds.b\t200\nfar:\trts\n");
    const CapturedRun warned = host.run({"--banner=none", "--obj", "warn.s"});
    EXPECT_EQ(warned.exit_code, 0u) << warned.stderr_text;
    EXPECT_NE(warned.stderr_text.find("warn.s:3:2: warning:"), std::string::npos)
        << warned.stderr_text;
    EXPECT_NE(host.read("warn.o"), "<missing>");
}

// Messages of the source go straight to the process's standard error.
TEST(Pipeline, PrintTextsReachStandardErrorOnce) {
    MemoryHost host;
    // Pass 1 and the final pass both meet the PRINT; its text is shown once.
    host.write("p.s", "\tprint\t\"v=\",/x 255\n\tbra\tlater\nlater:\trts\n");
    test::FdCapture shown(2);
    const CapturedRun run = host.run({"--banner=none", "--raw", "p.s"});
    const std::string text = shown.take();
    ASSERT_EQ(run.exit_code, 0u) << run.stderr_text;
    const std::size_t at = text.find("[re-rov] v=FF\n");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find("v=FF", at + 13), std::string::npos) << text;

    for (std::string_view silent : {"--json", "--quiet"}) {
        SCOPED_TRACE(silent);
        test::FdCapture hidden(2);
        const CapturedRun quiet = host.run({"--banner=none", silent, "--raw", "p.s"});
        EXPECT_EQ(quiet.exit_code, 0u) << quiet.stderr_text;
        EXPECT_EQ(hidden.take().find("v=FF"), std::string::npos);
    }
}

TEST(Pipeline, ProgramFlags) {
    MemoryHost host;
    host.write("t.s", first_program);
    const CapturedRun run = host.run({"--banner=none", "--prg-flags=FastLoad,0x20,7", "t.s"});
    ASSERT_EQ(run.exit_code, 0u) << run.stderr_text;
    EXPECT_EQ(hex_bytes(host.read("t.PRG").substr(22, 4)), "00 00 00 27");

    const CapturedRun bogus = host.run({"--banner=none", "--prg-flags=bogus", "t.s"});
    EXPECT_EQ(bogus.exit_code, 1u);
    EXPECT_NE(bogus.stderr_text.find("unknown --prg-flags value 'bogus' (fastload, fastram, "
                                     "fastalloc, private, global, super, readable)"),
              std::string::npos)
        << bogus.stderr_text;
}

// A warning option naming no category is reported once, under one prefix,
// and the run goes on without it.
TEST(Pipeline, UnknownWarningCategory) {
    MemoryHost host;
    host.write("t.s", first_program);
    const CapturedRun run = host.run({"--banner=none", "-W", "bogus", "t.s"});
    EXPECT_EQ(run.exit_code, 0u) << run.stderr_text;
    EXPECT_NE(run.stderr_text.find("re-rov: unknown warning category 'bogus' (see "
                                   "--list-warnings)"),
              std::string::npos)
        << run.stderr_text;
    EXPECT_EQ(run.stderr_text.find("re-rov: re-rov:"), std::string::npos) << run.stderr_text;
}

TEST(Pipeline, UndefinedSymbolFailsTheLink) {
    MemoryHost host;
    host.write("u.s", "\tjsr\tfoo\n\trts\n");
    const CapturedRun run = host.run({"--banner=none", "u.s"});
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_NE(run.stderr_text.find("undefined symbol 'foo'"), std::string::npos)
        << run.stderr_text;
    EXPECT_EQ(host.read("u.PRG"), "<missing>");
}

// A name no input defines is reported where a source first uses it, the
// sources taken in command-line order; no executable is written.
TEST(Pipeline, UndefinedSymbolsAreReportedAtTheirFirstUse) {
    MemoryHost host;
    host.write("t.s", "\tsection\ttext\n\tmoveq\t#NUM_ITEMS,d0\n\trts\n");
    const CapturedRun quick = host.run({"--banner=none", "-q", "t.s"});
    EXPECT_EQ(quick.exit_code, 1u);
    EXPECT_NE(quick.stderr_text.find("t.s:2:9: error: undefined symbol 'NUM_ITEMS'"),
              std::string::npos)
        << quick.stderr_text;
    EXPECT_EQ(quick.stderr_text.find("vi-redu"), std::string::npos) << quick.stderr_text;
    EXPECT_EQ(host.read("t.PRG"), "<missing>");

    host.write("a.s", "\tmove.l\td8,d0\n\tnop\n\tbsr\tnowhere\n\trts\n");
    host.write("b.s", "\tbsr\tnowhere\n\trts\n");
    const CapturedRun two = host.run({"--banner=none", "-q", "-o", "ab.PRG", "a.s", "b.s"});
    EXPECT_EQ(two.exit_code, 1u);
    EXPECT_NE(two.stderr_text.find("a.s:1:9: error: undefined symbol 'd8'"), std::string::npos)
        << two.stderr_text;
    EXPECT_NE(two.stderr_text.find("a.s:3:2: error: undefined symbol 'nowhere'"),
              std::string::npos)
        << two.stderr_text;
    EXPECT_EQ(two.stderr_text.find("b.s:"), std::string::npos) << two.stderr_text;

    const CapturedRun object = host.run({"--banner=none", "-q", "--obj", "t.s"});
    EXPECT_EQ(object.exit_code, 0u) << object.stderr_text;
    EXPECT_EQ(object.stderr_text, "");
}

// A name that nothing declares goes into an object as an external, silently
// unless the implicit-extern warning is asked for; a linked program or a raw
// image cannot hold it. The branch used to escape without a relocation.
TEST(Pipeline, UndeclaredNamesAreExternalsOfTheObject) {
    MemoryHost host;
    host.write("u.s", "\tjsr\text\n\tbsr\tnear_typo\n\trts\n");
    const std::string jsr_message =
        "{}:1:6: {}: 'ext' is not declared in this file \u2014 taken as an external for the "
        "linker to resolve. If that is a typo, this is where it went wrong; if it is deliberate, "
        "declare it with `xref ext`.\n";
    const CapturedRun silent = host.run({"--banner=none", "--obj", "u.s"});
    EXPECT_EQ(silent.exit_code, 0u) << silent.stderr_text;
    EXPECT_EQ(silent.stderr_text, "");
    EXPECT_NE(host.read("u.o"), "<missing>");

    const CapturedRun warned = host.run({"--banner=none", "--obj", "-Wimplicit-extern", "u.s"});
    EXPECT_EQ(warned.exit_code, 0u);
    EXPECT_NE(warned.stderr_text.find(fmt::format(fmt::runtime(jsr_message), "u.s", "warning")),
              std::string::npos)
        << warned.stderr_text;
    EXPECT_NE(warned.stderr_text.find("u.s:2:6: warning: 'near_typo' is not declared"),
              std::string::npos)
        << warned.stderr_text;

    host.write("v.s", "\tjsr\text\n\tbsr\tnear_typo\n\trts\n");
    const CapturedRun raised =
        host.run({"--banner=none", "--obj", "-Werror=implicit-extern", "v.s"});
    EXPECT_EQ(raised.exit_code, 1u);
    EXPECT_NE(raised.stderr_text.find(fmt::format(fmt::runtime(jsr_message), "v.s", "error")),
              std::string::npos)
        << raised.stderr_text;
    EXPECT_EQ(host.read("v.o"), "<missing>");

    host.write("b.s", "\tbsr\tnear_typo\n\trts\n");
    const CapturedRun linked = host.run({"--banner=none", "b.s"});
    EXPECT_EQ(linked.exit_code, 1u);
    EXPECT_NE(linked.stderr_text.find("undefined symbol 'near_typo'"), std::string::npos)
        << linked.stderr_text;
    EXPECT_EQ(host.read("b.PRG"), "<missing>");
    const CapturedRun raw = host.run({"--banner=none", "--raw", "b.s"});
    EXPECT_EQ(raw.exit_code, 1u);
    EXPECT_NE(raw.stderr_text.find("raw flat output cannot reference undefined symbol "
                                   "(near_typo)"),
              std::string::npos)
        << raw.stderr_text;
    EXPECT_EQ(host.read("b.BIN"), "<missing>");
}

// An equate of a label follows the label when a branch before it grows
// from the short form the first pass assumed.
TEST(Pipeline, EquateFollowsALabelMovedByAGrownBranch) {
    MemoryHost host;
    host.write("g.s", "\tbra\tfar\n\tds.b\t200\nfar:\tnop\nl:\tnop\ny\tequ\tl+2\n\tdc.w\ty\n");
    const CapturedRun run = host.run({"--banner=none", "--raw", "g.s"});
    ASSERT_EQ(run.exit_code, 0u) << run.stderr_text;
    const std::string image = host.read("g.BIN");
    ASSERT_EQ(image.size(), 210u);
    EXPECT_EQ(hex_bytes(image.substr(0, 4)), "60 00 00 CA");
    EXPECT_EQ(hex_bytes(image.substr(208)), "00 D0");
}

// What the entry checks before it hands out an image or an object, and the
// bytes of the forms it accepts.
TEST(Pipeline, EntryOutputChecks) {
    struct EntryCheckCase {
        const char* source;
        std::vector<std::string_view> words;
        std::string_view written;  // hex of x.BIN, or of x.o's text size field
        std::string_view message;  // part of the error, when it fails
    };
    const std::vector<EntryCheckCase> cases = {
        {"\tdc.w\t1\n\tdata\n\tdc.w\t2\n\tbss\n\tds.w\t1\n\tdc.b\t0\n", {"--raw"}, "",
         "raw flat output cannot hold overlapping sections, but 3 sections hold content (text, "
         "data, bss)."},
        {"\txref\ta,b\n\tdc.l\ta,b,b\n", {"--raw"}, "",
         "raw flat output cannot reference undefined symbols (a, b): there is no relocation "
         "table and no link step, so the reference could never be resolved and would be "
         "silently emitted as a zero displacement. Define the symbol in this file, or emit a "
         "relocatable object with `--obj`."},
        {"\txref\ta\n\tdc.l\ta\n", {"--raw"}, "",
         "raw flat output cannot reference undefined symbol (a): "},
        {"\trts\n\tbss\n\tdc.b\t1\n", {"--obj"}, "",
         "1 byte(s) of non-zero content emitted into BSS: a BSS section reserves zeroed space "
         "and holds no bytes in an object, so the data would be silently discarded. Use `ds.*` "
         "to reserve space"},
        {"\tdc.b\t1,2,3,4,5\n", {"--raw", "--dialect=rmac"}, "01 02 03 04 05", ""},
        // Lists of plain numbers, placed by pass 1 and written by the final
        // pass: the branch over them and their bytes, in text and in BSS.
        {"\tbra.s\tdone\n\tdc.b\t$12,$34,$56,$78\n\tdc.w\t$789a,$bcde\n\tdc.l\t$f0e1d2c3\n"
         "done\tnop\n",
         {"--raw"}, "60 0C 12 34 56 78 78 9A BC DE F0 E1 D2 C3 4E 71", ""},
        {"\trts\n\tbss\n\tdc.b\t$12,$34,0\n", {"--obj"}, "",
         "2 byte(s) of non-zero content emitted into BSS"},
        {"\tdc.w\t1,0,0\n", {"--raw", "--strip-bss"}, "00 01", ""},
        // A register alias is known when the instruction is read again,
        // under any letter case.
        {"r\tequr\td3\n\tmove.l\tr,d0\n\tmove.l\tR,d1\n", {"--raw"}, "20 03 22 03", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        MemoryHost host;
        host.write("x.s", c.source);
        std::vector<std::string> args{"re-rov", "--banner=none"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        args.emplace_back("x.s");
        const CapturedRun run = run_captured(args, host.context);
        if (c.message.empty()) {
            EXPECT_EQ(run.exit_code, 0u) << run.stderr_text;
            EXPECT_EQ(hex_bytes(host.read("x.BIN")), c.written);
        } else {
            EXPECT_EQ(run.exit_code, 1u);
            EXPECT_NE(run.stderr_text.find(c.message), std::string::npos) << run.stderr_text;
            EXPECT_EQ(host.read("x.BIN"), "<missing>");
            EXPECT_EQ(host.read("x.o"), "<missing>");
        }
    }

    // An Rmac object pads its text to an even size.
    MemoryHost host;
    host.write("x.s", "\tdc.b\t1,2,3,4,5\n");
    const CapturedRun rmac = host.run({"--banner=none", "--obj", "--dialect=rmac", "x.s"});
    ASSERT_EQ(rmac.exit_code, 0u) << rmac.stderr_text;
    EXPECT_NE(host.read("x.o").find(std::string("\x01\x02\x03\x04\x05\x00", 6)),
              std::string::npos);
}

// The levels above the 68000 through the program: the CPU options choose
// the encoder, and the words match the peer assembler's.
TEST(Pipeline, RawImagesOfTheUpperLevels) {
    struct UpperLevelRunCase {
        std::vector<std::string> options;
        std::string line;
        std::string hex;
    };
    const std::vector<UpperLevelRunCase> cases = {
        {{"--cpu=68020"}, "bfextu (a0){4:8},d1", "E9 D0 11 08"},
        {{"--cpu=68020"}, "cas2.l d0:d1,d2:d3,(a0):(a1)", "0E FC 80 80 90 C1"},
        {{"--cpu=68030"}, "pmove (a0),tc", "F0 10 40 00"},
        {{"--cpu=68040"}, "move16 (a1)+,(a3)+", "F6 21 B0 00"},
        {{"--cpu=68060"}, "lpstop #$2700", "F8 00 01 C0 27 00"},
        {{"--cf-isa=c"}, "mov3q #-1,d0", "A1 40"},
        {{"--cpu=68030", "--fpu=68882"}, "fadd.x fp1,fp2", "F2 00 05 22"},
    };
    for (const UpperLevelRunCase& c : cases) {
        SCOPED_TRACE(c.line);
        MemoryHost host;
        host.write("u.s", "\t" + c.line + "\n");
        std::vector<std::string> args = {"re-rov", "--banner=none", "--raw", "--no-opt-size"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("u.s");
        const CapturedRun run = run_captured(std::move(args), host.context);
        EXPECT_EQ(run.exit_code, 0u) << run.stderr_text;
        EXPECT_EQ(hex_bytes(host.read("u.BIN")), c.hex);
    }

    // On a 68000 the instruction is still written, with its warning.
    MemoryHost host;
    host.write("w.s", "\tbfextu\t(a0){4:8},d1\n");
    const CapturedRun warned = host.run({"--banner=none", "--raw", "w.s"});
    EXPECT_EQ(warned.exit_code, 0u) << warned.stderr_text;
    EXPECT_EQ(hex_bytes(host.read("w.BIN")), "E9 D0 11 08");
    EXPECT_NE(warned.stderr_text.find("'BFEXTU' requires MC68020 or later (target is M68000)"),
              std::string::npos)
        << warned.stderr_text;
}

// A branch to another section or to another source takes the displacement
// the link gives it. Written short, it cannot say 0 (a byte of 0 announces
// the word form, whose displacement the processor would read from the next
// word), nor -1 where $FF announces a 32-bit one, nor a distance past a
// byte: the link refuses those at the branch's line and writes nothing.
// Without a size the word form is taken, which any such distance within
// 32 KiB fits.
TEST(Pipeline, BranchesToAnotherSectionTakeTheLinkedDisplacement) {
    const std::string zero =
        "short branch (.S/.B) displacement 0 cannot be written: once the sections are linked "
        "the target is the next instruction, and a displacement byte of 0 makes the branch "
        "read the next word as a 16-bit displacement \u2014 write the branch as .W";
    const std::string minus_one =
        "short branch (.S/.B) displacement -1 cannot be written on this CPU: once the sections "
        "are linked the displacement is -1, and a displacement byte of $FF announces a 32-bit "
        "displacement on the 68020 and later and on ColdFire \u2014 write the branch as .W";
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string source;
        std::string text_hex;  // the linked text section; empty: the link fails
        std::string error = {};
    };
    const std::vector<Case> cases = {
        {"bra.s to the data right after it", {},
         "\tmove.w\td0,d1\n\tbra.s\ty\n\tdata\ny:\tdc.w\t1\n", "", "a.s:2:2: error: " + zero},
        {"beq.s likewise", {}, "\tbeq.s\ty\n\tdata\ny:\tdc.w\t1\n", "",
         "a.s:1:2: error: " + zero},
        {"bsr.s likewise, from an include", {}, "\tnop\n\tinclude\t\"i.s\"\n", "",
         "i.s:2:2: error: " + zero},
        {"bra.s past a byte", {},
         "\tbra.s\ty\n\tdata\n\tds.b\t200\ny:\tdc.w\t1\n", "",
         "a.s:1:2: error: short branch (.S/.B) displacement 200 is out of range (-128..=127) "
         "once the sections are linked \u2014 write the branch as .W"},
        {"bra.s with room", {}, "\tbra.s\ty\n\tnop\n\tdata\ny:\tdc.w\t1\n", "60 02 4E 71"},
        {"bra.s of -1 on the 68000", {}, "\tbra.s\ty-1\n\tdata\ny:\tdc.w\t1\n", "60 FF"},
        {"bra.s of -1 on the 68020", {"--cpu=68020"},
         "\tbra.s\ty-1\n\tdata\ny:\tdc.w\t1\n", "", "a.s:1:2: error: " + minus_one},
        {"no size takes the word form", {}, "\tbra\ty\n\tdata\ny:\tdc.w\t1\n",
         "60 00 00 02"},
        {"no size takes the word form on the 68020", {"--cpu=68020"},
         "\tbsr\ty-1\n\tdata\ny:\tdc.w\t1\n", "61 00 00 01"},
        {"bra.s to the next source's first instruction", {},
         "\txref\tnext\n\tbra.s\tnext\n", "", "a.s:2:2: error: " + zero},
        {"bra.s into a later source", {}, "\txref\tnext\n\tbra.s\tnext+2\n", "60 02 4E 71 4E 75"},
        // A branch an expansion writes is named at the line that made it.
        {"bra.s from a macro call", {},
         "mb\tmacro\n\tnop\n\tbra.s\t\\1\n\tendm\n\tnop\n\tmb\ty\n\tdata\ny:\tdc.w\t1\n", "",
         "a.s:6:2: error: " + zero},
        {"bra.s from a REPT in a macro called in a REPT", {},
         "mr\tmacro\n\trept\t2\n\tnop\n\tbra.s\t\\1\n\tendr\n\tendm\n\trept\t1\n\tmr\ty\n"
         "\tendr\n\tdata\ny:\tdc.w\t1\n",
         "", "a.s:8:2: error: " + zero},
        {"bra.s from a REPT", {}, "\trept\t2\n\tnop\n\tbra.s\ty\n\tendr\n\tdata\ny:\tdc.w\t1\n",
         "", "a.s:3:2: error: " + zero},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryHost host;
        host.write("a.s", c.source);
        host.write("b.s", "\txdef\tnext\nnext:\tnop\n\trts\n");
        host.write("i.s", "\tnop\n\tbsr.s\ty\n\tdata\ny:\tdc.w\t1\n");
        std::vector<std::string> args = {"re-rov", "--banner=none", "--strip", "-o", "p.prg"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("a.s");
        if (c.source.find("next") != std::string::npos) {
            args.push_back("b.s");
        }
        const CapturedRun run = run_captured(std::move(args), host.context);
        if (c.text_hex.empty()) {
            EXPECT_EQ(run.exit_code, 1u);
            EXPECT_EQ(host.read("p.prg"), "<missing>");
            EXPECT_NE(run.stderr_text.find(c.error), std::string::npos) << run.stderr_text;
            continue;
        }
        ASSERT_EQ(run.exit_code, 0u) << run.stderr_text;
        const std::string image = host.read("p.prg");
        const std::size_t size = c.text_hex.size() / 3 + 1;
        ASSERT_GE(image.size(), 28 + size);
        EXPECT_EQ(hex_bytes(image.substr(28, size)), c.text_hex);
    }
}

TEST(Pipeline, ProgramFlagsReachTheLinkedHeader) {
    MemoryHost host;
    host.write("f.s", "\tprgflags\t$27\n\tmoveq\t#0,d0\n\trts\n");
    const CapturedRun run = host.run({"--banner=none", "f.s"});
    EXPECT_EQ(run.exit_code, 0u) << run.stderr_text;
    const std::string image = host.read("f.PRG");
    ASSERT_GE(image.size(), 28u);
    EXPECT_EQ(hex_bytes(image.substr(22, 4)), "00 00 00 27");
}

// The layouts heritage linkers gave: EasyRider's bss follows the data on
// the next even address, as Devpac's does; Devpac 1 marks a program without
// fixups as absolute, MADMAC and RMAC write the empty fixup table.
TEST(Pipeline, HeritageExecutableLayouts) {
    struct Case {
        std::string_view dialect;
        std::string_view source;
        std::string_view image;
    };
    constexpr std::string_view bss_source = "\ttext\n\tlea\tx,a0\n\tnop\n\trts\n\tbss\nx\tds.w\t1\n";
    constexpr std::string_view bss_image =
        "60 1A 00 00 00 0A 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "41 F9 00 00 00 0A 4E 71 4E 75 00 00 00 02 00";
    constexpr std::string_view plain_source = "start:\tmoveq\t#0,d0\n\trts\n";
    constexpr std::string_view header = "60 1A 00 00 00 04 00 00 00 00 00 00 00 00 00 00 00 00 "
                                        "00 00 00 00 00 00 00 00 ";
    const std::string absolute = std::string(header) + "FF FF 70 00 4E 75 00";
    const std::string relocatable = std::string(header) + "00 00 70 00 4E 75 00 00 00 00";
    const Case cases[] = {
        {"--dialect=easyrider", bss_source, bss_image},
        {"--dialect=devpac3", bss_source, bss_image},
        {"--dialect=devpac1", plain_source, absolute},
        {"--dialect=madmac", plain_source, relocatable},
        {"--dialect=rmac", plain_source, relocatable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialect);
        MemoryHost host;
        host.write("t.s", c.source);
        const CapturedRun run =
            host.run({"--banner=none", "-q", "--strip", "--no-opt-size", c.dialect, "t.s"});
        ASSERT_EQ(run.exit_code, 0u) << run.stderr_text;
        EXPECT_EQ(hex_bytes(host.read("t.PRG")), c.image);
    }
}

// MADMAC and RMAC name a local label in the symbol table without its scope.
TEST(Pipeline, MadmacLocalLabelsKeepTheirNames) {
    for (std::string_view dialect : {"--dialect=madmac", "--dialect=rmac"}) {
        SCOPED_TRACE(dialect);
        MemoryHost host;
        host.write("t.s", "start:\tmoveq\t#0,d0\n.loop:\tbra.s\t.loop\n");
        const CapturedRun run =
            host.run({"--banner=none", "-q", dialect, "--sym-locals", "--sym=dri", "t.s"});
        ASSERT_EQ(run.exit_code, 0u) << run.stderr_text;
        const std::string image = host.read("t.PRG");
        ASSERT_GE(image.size(), 28u + 4u + 28u);
        // Two DRI records after the text: a name of 8 bytes, the type, the value.
        EXPECT_EQ(hex_bytes(image.substr(32, 28)),
                  "73 74 61 72 74 00 00 00 82 00 00 00 00 00 "
                  "2E 6C 6F 6F 70 00 00 00 82 00 00 00 00 02");
    }
}

// A source that fails in the default dialect but reads as another one gets
// one note after its diagnostics; a chosen dialect or the report gets none.
TEST(Pipeline, AFailingSourceGetsADialectHint) {
    MemoryHost host;
    host.write("g.s", "\t.text\nentry:\tmovel\t%d0,%d1\n\trts\n");
    host.write("bar.s", "| the startup code\nentry:\tmovel\t%d0,%d1\n\trts\n");
    host.write("v.s", "start:\tmovx\td0,d1\n\trts\n");
    const std::string gas_note =
        "g.s: note: this file looks like gas source; try --dialect=gas (or --dialect=auto)\n";

    const CapturedRun run = host.run({"-q", "--obj", "g.s"});
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_EQ(run.stdout_text, "");
    EXPECT_EQ(run.stderr_text, "g.s:2:8: error: unknown mnemonic 'movel'\n" + gas_note);

    const CapturedRun bar = host.run({"-q", "--obj", "bar.s"});
    EXPECT_EQ(bar.exit_code, 1u);
    EXPECT_TRUE(bar.stderr_text.ends_with(
        "bar.s: note: this file looks like gas source; try --dialect=gas (or --dialect=auto)\n"))
        << bar.stderr_text;

    const std::vector<std::string> quiet[] = {
        {"re-rov", "-q", "--obj", "v.s"},
        {"re-rov", "-q", "--obj", "--dialect=vasm", "g.s"},
        {"re-rov", "-q", "--obj", "--dialect=devpac3", "g.s"},
        {"re-rov", "--json", "--obj", "g.s"},
    };
    for (const std::vector<std::string>& words : quiet) {
        SCOPED_TRACE(words[2] + " " + words[3]);
        const CapturedRun other = run_captured(words, host.context);
        EXPECT_EQ(other.exit_code, 1u);
        EXPECT_EQ(other.stderr_text.find("note:"), std::string::npos) << other.stderr_text;
        EXPECT_EQ(other.stdout_text.find("looks like"), std::string::npos) << other.stdout_text;
    }
    // The same source with the dialect detected assembles.
    EXPECT_EQ(host.run({"-q", "--obj", "--dialect=auto", "g.s"}).exit_code, 0u);
}

// --sozobon-long-names is accepted, says that it does nothing, and changes
// nothing in the object.
TEST(Pipeline, SozobonLongNamesWarnsAndChangesNothing) {
    MemoryHost host;
    host.write("n.s", "\txdef\ta_rather_long_name\na_rather_long_name:\n\trts\n");
    const CapturedRun plain = host.run({"-q", "--obj=dri", "-o", "plain.o", "n.s"});
    ASSERT_EQ(plain.exit_code, 0u) << plain.stderr_text;
    const CapturedRun run =
        host.run({"-q", "--obj=dri", "--sozobon-long-names", "-o", "long.o", "n.s"});
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.stderr_text,
              "re-rov: warning: --sozobon-long-names has no effect: DRI symbol names are always "
              "cut to 8 characters\n");
    EXPECT_EQ(host.read("long.o"), host.read("plain.o"));

    const CapturedRun json = host.run({"--json", "--obj=dri", "--sozobon-long-names", "n.s"});
    EXPECT_EQ(json.exit_code, 0u);
    EXPECT_EQ(json.stderr_text, "");
    EXPECT_EQ(json.stdout_text.find("has no effect"), std::string::npos);
}

} // namespace
} // namespace asm_tool
