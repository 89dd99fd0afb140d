/*
 * Runs small sources with include lines through the preprocessor over an in-memory file system and
 * compares the output lines, their origins and the messages. A test first writes its files with
 * put_file, then calls preprocess_text, whose file argument names the including file and so sets
 * the directory searched first. The origins show which of several candidate files was taken. The
 * last test leaves the file system out and calls same_dsp_path directly.
 */
#include "dsp-asm-core/src/dsp_preprocess_includes.hpp"

#include <gtest/gtest.h>

#include "dsp-asm-core/tests/dsp_preprocess_test_support.hpp"
#include "fs/src/fault_injector.hpp"

namespace dsp_asm_core {
namespace {

using preprocess_testing::Lines;
using preprocess_testing::preprocess_text;
using preprocess_testing::put_file;

TEST(DspPreprocessIncludes, FindsFilesIgnoringCaseAndExtension) {
    struct IncludeSearchCase {
        std::string_view written;
        std::string_view present;  // the one file in the including file's directory
        std::string_view origin;   // the path the output names
    };
    // The written name and the file on disk may differ in case, extension and quoting. For
    // example, a.b.asm matches both A.B.ASM and A.INC, so a file with just the part before the
    // first dot is accepted too. The drive path finds src/X.ASM by its last component, while
    // sub/x.inc keeps its directory.
    const IncludeSearchCase cases[] = {
        {"'DEFS.ASM'", "src/defs.asm", "src/defs.asm:1"},
        {"defs", "src/DEFS.INC", "src/DEFS.INC:1"},
        {"\"Defs\"", "src/defs.s56", "src/defs.s56:1"},
        {"c:\\dsp\\x.asm", "src/X.ASM", "src/X.ASM:1"},
        {"a.b.asm", "src/A.B.ASM", "src/A.B.ASM:1"},
        {"a.b.asm", "src/A.INC", "src/A.INC:1"},
        {"sub/x.inc", "src/sub/x.inc", "src/sub/x.inc:1"},
        {"/abs/x.inc", "abs/x.inc", "/abs/x.inc:1"},
    };
    for (const IncludeSearchCase& c : cases) {
        SCOPED_TRACE(std::string(c.written));
        const fs::MemFs files = fs::new_mem_fs();
        put_file(files, c.present, " nop");
        const auto run = preprocess_text("include " + std::string(c.written), files, "src/m.asm");
        EXPECT_EQ(run.lines, Lines{" nop"});
        EXPECT_EQ(run.origins, Lines{std::string(c.origin)});
        // The streamed front() is evaluated just when the expectation fails, that is when there is
        // at least one message, so an empty vector is never read.
        EXPECT_TRUE(run.messages.empty()) << run.messages.front();
    }
}

TEST(DspPreprocessIncludes, SearchOrder) {
    const fs::MemFs files = fs::new_mem_fs();
    // x.inc lies both beside the including file and in inc; the output dc 1 shows that the
    // including file's directory goes before the listed ones.
    put_file(files, "src/x.inc", " dc 1");
    put_file(files, "inc/x.inc", " dc 2");
    // z.inc is not beside y.inc, so the search passes on to the second listed directory, more.
    put_file(files, "inc/y.inc", " dc 3\ninclude z.inc");
    put_file(files, "more/z.inc", " dc 4");
    // v.inc is reachable by its bare name because the search starts in the directory of w.inc, the
    // file that includes it, and not in that of m.asm.
    put_file(files, "inc/nested/w.inc", "include v.inc");
    put_file(files, "inc/nested/v.inc", " dc 5");
    const auto run = preprocess_text("include x.inc\ninclude y.inc\ninclude nested/w.inc", files,
                                     "src/m.asm", {}, {"inc", "more"});
    EXPECT_EQ(run.lines, (Lines{" dc 1", " dc 3", " dc 4", " dc 5"}));
    EXPECT_EQ(run.origins, (Lines{"src/x.inc:1", "inc/y.inc:1", "more/z.inc:1",
                                  "inc/nested/v.inc:1"}));
    EXPECT_TRUE(run.messages.empty());
}

TEST(DspPreprocessIncludes, SymlinkIsFoundByBothSearches) {
    const fs::MemFs files = fs::new_mem_fs();
    put_file(files, "real.inc", " dc 1");
    ASSERT_TRUE(files.symlink_file("real.inc", "LINK.INC"));
    // The first name needs the search that ignores case and extension; the second matches the
    // link's name exactly. Both must follow the link to real.inc.
    const auto run = preprocess_text("include link\ninclude LINK.INC", files);
    EXPECT_EQ(run.lines, (Lines{" dc 1", " dc 1"}));
    EXPECT_TRUE(run.messages.empty());
}

TEST(DspPreprocessIncludes, Failures) {
    const fs::MemFs files = fs::new_mem_fs();
    put_file(files, "self.asm", "include self.asm\n nop");
    put_file(files, "a.asm", "include b.asm");
    put_file(files, "b.asm", "include ./a.asm\n dc 2");
    put_file(files, "empty.inc", "");
    put_file(files, "bad.inc", " nop");
    // bad.inc exists, so the search finds it and just the read fails. That separates the "cannot
    // read" message from the "not found" one.
    files.fault_injector().add_rule(fs::FaultRule(fs::FaultOp::Read, "bad.inc",
                                                  fs::FaultTrigger::always(),
                                                  fs::IoErrorKind::PermissionDenied));

    // The top source counts as an open file under the name passed here, so its first include is
    // already circular. The refused include adds nothing and the next line still runs.
    const auto self = preprocess_text("include self.asm\n nop", files, "self.asm");
    EXPECT_EQ(self.lines, Lines{" nop"});
    EXPECT_EQ(self.messages, Lines{"self.asm:1: circular include: self.asm"});

    // The chain is m.asm, a.asm, b.asm, then ./a.asm, which is recognised as a.asm despite the
    // "./". The message keeps the spelling of the include line.
    const auto mutual = preprocess_text("include a.asm", files);
    EXPECT_EQ(mutual.lines, Lines{" dc 2"});
    EXPECT_EQ(mutual.messages, Lines{"b.asm:1: circular include: ./a.asm"});

    const auto missing = preprocess_text("include nosuch.inc\n rts\ninclude empty.inc", files);
    EXPECT_EQ(missing.lines, (Lines{" rts", ""}));
    EXPECT_EQ(missing.origins, (Lines{"m.asm:2", "empty.inc:1"}));
    EXPECT_EQ(missing.messages, Lines{"m.asm:1: include file not found: nosuch.inc"});

    const auto unreadable = preprocess_text("include bad.inc", files);
    ASSERT_EQ(unreadable.messages.size(), 1u);
    EXPECT_EQ(unreadable.messages[0].rfind("m.asm:1: cannot read include bad.inc: ", 0), 0u)
        << unreadable.messages[0];
    // Some reason must follow the prefix, but its wording is left open.
    EXPECT_GT(unreadable.messages[0].size(),
              std::string_view("m.asm:1: cannot read include bad.inc: ").size());
}

TEST(DspPreprocessIncludes, NestingLimitAndBlocksInIncludeFiles) {
    const fs::MemFs files = fs::new_mem_fs();
    for (int level = 1; level <= 65; ++level) {
        put_file(files, "f" + std::to_string(level) + ".asm",
                 "include f" + std::to_string(level + 1) + ".asm\n dc " + std::to_string(level));
    }
    const auto deep = preprocess_text("include f1.asm", files);
    ASSERT_EQ(deep.lines.size(), 64u);
    EXPECT_EQ(deep.lines.front(), " dc 64");
    EXPECT_EQ(deep.messages, Lines{"f65.asm:1: macro/dup expansion too deep"});

    // A block left open in an include file is reported there, and macros
    // defined in it stay defined.
    put_file(files, "open.inc", "m macro\n dc 1\n endm\nn macro\n dc 2");
    const auto open = preprocess_text("include open.inc\n m\n n", files);
    EXPECT_EQ(open.lines, (Lines{" dc 1", " dc 2"}));
    EXPECT_EQ(open.messages, Lines{"open.inc:4: unterminated macro/dup (missing endm)"});
}

TEST(DspPreprocessIncludes, PathsCompareComponentByComponent) {
    EXPECT_TRUE(same_dsp_path("a//b/./c.asm", "a/b/c.asm"));
    EXPECT_TRUE(same_dsp_path("/x/y", "/x//y/"));
    // A leading slash counts, while doubled and trailing slashes do not. Case counts too, unlike
    // in the search for include files.
    EXPECT_FALSE(same_dsp_path("/x/y", "x/y"));
    EXPECT_FALSE(same_dsp_path("A.asm", "a.asm"));
}

} // namespace
} // namespace dsp_asm_core
