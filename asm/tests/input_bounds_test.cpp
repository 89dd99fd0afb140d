// Hostile and mistaken inputs through the built program: recursion and
// reads stay bounded, a cut source is reported, and the diagnostic limit
// says what it dropped. Every refused run leaves its files as they were.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "asm/tests/lsp_test_support.hpp"
#include "asm/tests/program_run.hpp"
#include "fs/tests/scratch_dir.hpp"

namespace {

using asm_tool::test::run_program_in;

// Reserves the full size first, since callers ask for up to 20,000 copies. A count of zero gives
// an empty string.
std::string repeated(std::string_view line, std::size_t count) {
    std::string out;
    out.reserve(line.size() * count);
    for (std::size_t i = 0; i < count; ++i) out.append(line);
    return out;
}

// A final newline adds no empty last line, so back() on the result is the last line really
// printed. Empty lines in between are kept: "a\n\nb" gives a, an empty line and b. Empty text
// gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Sources refused with one located or named error, exit 1, and the source
// left as it was.
TEST(InputBounds, HostileSourcesAreRefusedWithAMessage) {
    struct Case {
        std::string name;
        std::vector<std::string> words;
        // Matched as part of a line, so a row need not spell out the location in front of the
        // message.
        std::string message;  // a line of standard error
    };
    const Case cases[] = {
        {"include recursion during the passes", {"mtop.s", "-o", "m.prg"},
         "include depth limit exceeded (circular include?)"},
        {"incbin of a device", {"zero.s", "-o", "z.prg"}, "/dev/zero: not a regular file"},
        {"include of a device", {"zinc.s", "-o", "z.prg"}, "cannot find include file 'zi.i'"},
        {"a device as the source", {"dev.s", "-o", "d.prg"},
         "re-rov: dev.s: dev.s: not a regular file"},
        {"a FIFO as the source", {"fifo.s", "-o", "f.prg"},
         "re-rov: fifo.s: fifo.s: not a regular file"},
        {"a device as the header", {"ok.s", "--header=/dev/zero", "-o", "h.prg"},
         "/dev/zero: not a regular file"},
        {"a UTF-16 source", {"wide.s", "-o", "w.prg"},
         "re-rov: wide.s: the text is UTF-16 little-endian (byte-order mark FF FE); save it as "
         "UTF-8 or Atari text"},
        {"a UTF-16 big-endian source", {"wideb.s", "-o", "w.prg"},
         "re-rov: wideb.s: the text is UTF-16 big-endian (byte-order mark FE FF); save it as "
         "UTF-8 or Atari text"},
        {"a source above the size limit", {"huge.s", "-o", "h.prg"},
         "re-rov: huge.s: file too large (4294967296 bytes)"},
    };
    // One directory serves all rows, so every file they name is made before the loop starts.
    fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // The include stands in a macro body and is met only when m is called, during the passes. From
    // there mi.i keeps including itself inside a rept block.
    dir.write("mtop.s", "m\tmacro\n\tinclude mi.i\n\tendm\n\tm\n");
    dir.write("mi.i", "\trept 1\n\tinclude mi.i\n\tendr\n");
    dir.write("zero.s", "\tincbin \"/dev/zero\"\n");
    dir.write("zinc.s", "\tinclude \"zi.i\"\n");
    // The links have ordinary source names but lead to a device that never reports an end of file,
    // so reading it whole would not finish. The type of the target has to be checked, not the
    // name.
    dir.symlink("/dev/zero", "zi.i");
    dir.symlink("/dev/zero", "dev.s");
    // A blocking open of a FIFO without a writer waits for one, so a run that opened it before
    // checking its type would hang here instead of failing.
    ASSERT_EQ(::mkfifo((dir / "fifo.s").c_str(), 0600), 0);
    dir.write("ok.s", "\tnop\n");
    // The length is given because the text holds NUL bytes, at which a plain literal would be cut:
    // two bytes of mark and five characters of two bytes make 12.
    dir.write("wide.s", std::string("\xFF\xFE\t\0n\0o\0p\0\n\0", 12));
    dir.write("wideb.s", std::string("\xFE\xFF\0\t\0n\0o\0p\0\n", 12));
    dir.write("huge.s", "");
    // Extends the empty file to 0x100000000 = 4294967296 bytes, the figure in the expected
    // message, without writing any data.
    ASSERT_EQ(::truncate((dir / "huge.s").c_str(), 0x100000000), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = run_program_in(dir.path(), c.words);
        EXPECT_EQ(run.exit_code(), 1) << run.err;
        bool found = false;
        for (const std::string& line : lines_of(run.err)) {
            found = found || line.find(c.message) != std::string::npos;
        }
        EXPECT_TRUE(found) << run.err;
        // Limits the whole of standard error, so a message repeated at each level of a recursion
        // fails the row even though the right line is among them.
        EXPECT_LT(run.err.size(), 4096u) << "one message, not a flood";
    }
    // The refused run has neither touched its source nor left an output file behind.
    EXPECT_EQ(dir.read("mtop.s"), "m\tmacro\n\tinclude mi.i\n\tendm\n\tm\n");
    EXPECT_FALSE(dir.has("m.prg"));
}

// Every nesting that input drives, and the work of includes it repeats,
// stops at its bound with an error at the line that passes it, exit 1,
// never a crash or a hang: the first error line of each run, exactly.
TEST(InputBounds, NestingAndRepetitionStopAtTheirBounds) {
    // Far above the limits of 32 and 256 named in the messages, so recursion that had no bound
    // would go deep enough to show.
    constexpr std::size_t deep = 20000;
    // The parentheses are balanced, so depth is the only thing wrong with the operand.
    const std::string deep_operand = std::string(deep, '(') + "1" + std::string(deep, ')');
    struct Case {
        const char* name;
        std::string file;
        std::string text;
        std::string first_error;
    };
    const Case cases[] = {
        {"a macro calling itself", "self.s", "m\tmacro\n\tm\n\tendm\n\tm\n",
         "self.s:4:2: error: macro 'm' exceeded recursion limit of 32"},
        {"two macros calling each other", "pair.s", "a\tmacro\n\tb\n\tendm\nb\tmacro\n\ta\n\tendm\n\ta\n",
         "pair.s:7:2: error: macro 'a' exceeded recursion limit of 32"},
        {"a macro including a file that calls it", "minc.s", "m\tmacro\n\tinclude \"minc.i\"\n\tendm\n\tm\n",
         "minc.i:1:2: error: macro 'm' exceeded recursion limit of 32"},
        {"a file including itself", "self_inc.s", "\tinclude \"self_inc.s\"\n",
         "self_inc.s:1:1: error: include depth limit exceeded (circular include?)"},
        {"nested REPT blocks", "rept.s", repeated("\trept 1\n", deep) + "\tnop\n" + repeated("\tendr\n", deep),
         "rept.s:257:2: error: block nesting too deep (limit 256)"},
        {"nested IRP blocks", "irp.s", repeated("\tirp x,1\n", deep) + "\tnop\n" + repeated("\tendr\n", deep),
         "irp.s:257:2: error: block nesting too deep (limit 256)"},
        {"nested macro definitions", "defs.s",
         [] {
             std::string text;
             // The names m0, m1 and so on differ, so no level redefines the macro of another.
             for (std::size_t i = 0; i < deep; ++i) text += "m" + std::to_string(i) + "\tmacro\n";
             return text + repeated("\tendm\n", deep);
         }(),
         "defs.s:257:1: error: block nesting too deep (limit 256)"},
        {"nested conditionals", "if.s", repeated("\tif 1\n", deep) + "\tnop\n" + repeated("\tendif\n", deep),
         "if.s:25:6: error: conditional nesting too deep"},
        {"nested parentheses", "paren.s", "\tdc.l " + deep_operand + "\n",
         "paren.s:1:263: error: expression nesting too deep"},
        {"a chain of unary operators", "unary.s", "\tdc.l " + std::string(deep, '-') + "1\n",
         "unary.s:1:263: error: expression nesting too deep"},
        {"DSP: nested parentheses", "paren.asm56", "\tdc " + deep_operand + "\n",
         "paren.asm56:1: error: expression nesting too deep"},
        {"DSP: nested functions", "fn.asm56", "\tdc " + repeated("@abs(", deep) + "1" + std::string(deep, ')') + "\n",
         "fn.asm56:1: error: expression nesting too deep"},
        {"DSP: a file including itself", "self.asm56", "\tinclude 'self.asm56'\n",
         "self.asm56:1: error: circular include: self.asm56"},
        // Each include a macro runs is a file found and read again: the
        // work stops at the statement budget long before 20,000 reads.
        {"an include in a macro a loop calls", "call_inc.s",
         "m\tmacro\n\tinclude \"one.i\"\n\tendm\n\trept 20000\n\tm\n\tendr\n",
         "call_inc.s:5:2: error: statement execution budget exceeded: nested repeats or macro calls run too long"},
        // Fewer blocks, so that the depth bound comes before the bound on lines.
        {"DSP: nested DUP blocks", "dup.asm56", repeated("\tdup 1\n", 100) + "\tnop\n" + repeated("\tendm\n", 100),
         "dup.asm56:66: error: macro/dup expansion too deep"},
        {"DSP: DUP blocks past the line bound", "lines.asm56",
         repeated("\tdup 2\n", deep) + "\tnop\n" + repeated("\tendm\n", deep),
         "lines.asm56:27: error: macro/dup expansion too large (more than 1048576 lines)"},
    };
    fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // Included by the minc.s and call_inc.s rows, so both helper files must exist before the loop.
    dir.write("minc.i", "\tm\n");
    dir.write("one.i", "\tnop\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(c.file, c.text);
        const auto run = run_program_in(dir.path(), {"--no-emit", c.file});
        EXPECT_EQ(run.exit_code(), 1) << run.err;
        std::string first_error;
        // Further errors may follow from the first one, so the search stops at the first line that
        // has "error:" in it. With no such line the string stays empty and the comparison below
        // fails.
        for (const std::string& line : lines_of(run.err)) {
            if (line.find("error:") != std::string::npos) {
                first_error = line;
                break;
            }
        }
        // The whole line is compared, location included. Only the first 2000 characters of the
        // output are shown on failure, since these runs can print a lot.
        EXPECT_EQ(first_error, c.first_error) << run.err.substr(0, 2000);
    }
}

// Files the passes include (a line the include pre-pass leaves to them)
// that include themselves more than once grow a tree that doubles at each
// of the 32 allowed levels: each include past the first level costs
// statement steps, so the run ends at the statement budget, at the include
// that passes it, and does not read files for minutes.
TEST(InputBounds, RepeatedPassIncludesStopAtTheStatementBudget) {
    struct Case {
        const char* name;
        std::string source;
        std::string included;
        std::string budget_error;
    };
    // In both rows twice.i leads back to itself in two ways: by two includes, or by one include
    // and a call of the macro that includes it. Left alone, doubling over 32 levels would come to
    // 2^32, more than four thousand million includes.
    const Case cases[] = {
        {"a file including itself twice", "top\tifd top\n\tinclude \"twice.i\"\n\tendc\n",
         "\tinclude \"twice.i\"\n\tifd later\n\telse\n\tinclude \"twice.i\"\n\tendc\n",
         "twice.i:4:2: error: statement execution budget exceeded: nested repeats or macro calls "
         "run too long"},
        {"a file including itself and calling the macro that included it",
         "m\tmacro\n\tinclude \"twice.i\"\n\tendm\n\tm\n", "\tinclude \"twice.i\"\n\tm\n",
         "twice.i:2:2: error: statement execution budget exceeded: nested repeats or macro calls "
         "run too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own directory, because both write the same two file names.
        fs::testing::ScratchDir dir;
        ASSERT_TRUE(dir.ok());
        dir.write("top.s", c.source);
        dir.write("twice.i", c.included);
        const auto run = run_program_in(dir.path(), {"--no-emit", "top.s"});
        EXPECT_EQ(run.exit_code(), 1) << run.err;
        const std::vector<std::string> lines = lines_of(run.err);
        // The error may have other lines around it, so it is looked for anywhere in the output,
        // but as a complete line.
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.budget_error), lines.end())
            << run.err.substr(0, 2000);
    }
}

// INCBIN of a few bytes of a large (sparse) file reads those bytes alone.
TEST(InputBounds, IncbinReadsOnlyTheBytesItTakes) {
    fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    dir.write("big.img", "");
    // The file grows without data being written, and the gap reads as zeros. That is why the 16
    // bytes taken from offset 100 are expected to be NUL.
    ASSERT_EQ(::truncate((dir / "big.img").c_str(), 3'000'000'000), 0);
    // The numbers are offset and length, counted from 0: 2,3 of ABCDEFG is CDE. The second incbin
    // shows that the first one took exactly its 16 bytes.
    dir.write("pick.s", "\tincbin \"big.img\",100,16\n\tincbin \"tail.bin\",2,3\n");
    dir.write("tail.bin", "ABCDEFG");
    const auto run = run_program_in(dir.path(), {"--raw", "pick.s", "-o", "pick.bin"});
    EXPECT_EQ(run.exit_code(), 0) << run.err;
    EXPECT_EQ(dir.read("pick.bin"), std::string(16, '\0') + "CDE");
}

// A NUL or Ctrl-Z still ends the source, but text after it is warned of.
TEST(InputBounds, ACutSourceIsWarnedOfOnce) {
    struct Case {
        std::string name;
        std::string source;
        std::string warning;  // empty: no warning
    };
    // The word bogus stands behind the NUL and the run still succeeds, so the cut text is not
    // parsed. Padding made up of end marks, blanks and line ends loses nothing and gives no
    // warning.
    const Case cases[] = {
        {"NUL before code", std::string("\tnop\n\0\trts\n\tbogus\n", 19),
         "warning: the text ends at a NUL byte; what follows it is ignored"},
        {"Ctrl-Z before code", "\tnop\n\x1a\trts\n",
         "warning: the text ends at a Ctrl-Z byte; what follows it is ignored"},
        {"Ctrl-Z padding", "\tnop\n\x1a\x1a\x1a\x1a", ""},
        {"NUL padding and blanks", std::string("\tnop\n\0\0 \r\n\0", 11), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::testing::ScratchDir dir;
        ASSERT_TRUE(dir.ok());
        dir.write("cut.s", c.source);
        const auto run = run_program_in(dir.path(), {"--raw", "cut.s", "-o", "cut.bin"});
        EXPECT_EQ(run.exit_code(), 0) << run.err;
        // These two bytes are the nop alone; an rts from behind the mark would add 4E 75.
        EXPECT_EQ(dir.read("cut.bin"), std::string("\x4e\x71", 2));
        // Counted, not just found, so a warning given twice for one source also fails the row.
        std::size_t warnings = 0;
        for (const std::string& line : lines_of(run.err)) {
            if (line.find("what follows it is ignored") != std::string::npos) {
                ++warnings;
                EXPECT_NE(line.find(c.warning), std::string::npos) << line;
            }
        }
        EXPECT_EQ(warnings, c.warning.empty() ? 0u : 1u) << run.err;
    }
}

// The notice of suppressed records ends the list in every stage, on the
// console and in the report.
TEST(InputBounds, TheSuppressionNoticeEndsEveryCutList) {
    struct Case {
        std::string name;
        std::string file;
        std::string source;
    };
    const Case cases[] = {
        {"parse stage", "parse.s", repeated("\tdc.l\t1+\n", 2500)},
        {"pass stage", "pass.s", repeated("\taddq.w\t#9,d0\n", 2500)},
        {"DSP source", "many.asm56", "\tdup 30\n" + repeated("\t?\n", 200) + "\tendm\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::testing::ScratchDir dir;
        ASSERT_TRUE(dir.ok());
        dir.write(c.file, c.source);
        // Colour is switched off so that the text matched below has no escape codes in it.
        const auto run = run_program_in(dir.path(), {c.file, "--color=never"});
        EXPECT_EQ(run.exit_code(), 1);
        const std::vector<std::string> lines = lines_of(run.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("further diagnostic(s) suppressed (diagnostic limit reached)"),
                  std::string::npos)
            << lines.back();
        // Leaves some room above the 2000 records and the notice, but is well below the 2500 or
        // 6000 lines of an uncut list.
        EXPECT_LT(lines.size(), 2100u);

        const auto json = run_program_in(dir.path(), {c.file, "--json"});
        // With exceptions turned off, text that is no JSON gives a discarded value, which is not
        // an object. The assertion below then reports the start of the output instead of the test
        // ending in an exception.
        const auto report = nlohmann::json::parse(json.out, nullptr, false);
        ASSERT_TRUE(report.is_object()) << json.out.substr(0, 200);
        const auto& diagnostics = report["diagnostics"];
        ASSERT_TRUE(diagnostics.is_array());
        // The 2000 records kept, and the notice itself as the last entry.
        EXPECT_LE(diagnostics.size(), 2001u);
        EXPECT_NE(diagnostics.back()["message"].get<std::string>().find("further diagnostic(s) suppressed"),
                  std::string::npos);
    }
}

// The editor gets the same cap for a DSP document.
TEST(InputBounds, TheEditorCapsDspDiagnostics) {
    // The same text as the DSP row above, 6000 bad lines after expansion.
    const std::string text = "\tdup 30\n" + repeated("\t?\n", 200) + "\tendm\n";
    // The document text passes through quoted() because its tabs and newlines may not stand
    // unescaped in a JSON string.
    const std::string open =
        R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///w/d.asm56","languageId":"dsp56k","version":1,"text":)" +
        lsp_test::quoted(text) + "}}}";
    // The order is that of the protocol: initialize comes before the document is opened, and
    // shutdown comes last.
    const auto run = lsp_test::run_session(
        lsp_test::frames({R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})", open,
                          R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})"}));
    // Without this flag a session that published no diagnostics would pass, since the loop would
    // check nothing.
    bool published = false;
    for (const std::string& body : run.bodies) {
        const auto message = nlohmann::json::parse(body, nullptr, false);
        // Replies to the numbered requests come in the same stream; they carry no such method and
        // are skipped.
        if (!message.is_object() || message.value("method", "") != "textDocument/publishDiagnostics") {
            continue;
        }
        const auto& diagnostics = message["params"]["diagnostics"];
        // An empty list has no last entry to look at, so it is passed over.
        if (diagnostics.empty()) continue;
        published = true;
        // Exactly the cap is expected here, 2000 records and the notice, since the source has far
        // more errors than that.
        EXPECT_EQ(diagnostics.size(), 2001u);
        EXPECT_NE(diagnostics.back()["message"].get<std::string>().find("further diagnostic(s) suppressed"),
                  std::string::npos);
    }
    EXPECT_TRUE(published);
}

}  // namespace
