// What the passes know of the files a source came from: the file each
// statement of the expanded source runs under, the include-once names that
// include expansion gathered, and numeric labels once pass 1 is over.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "asm-core/src/driver/assemble_source.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/tests/support/assembly_outcome.hpp"
#include "asm-core/tests/support/execution_test_support.hpp"
#include "fs/src/mem/mem_fs.hpp"

namespace asm_core {
namespace {

using testing_support::raw_options;

void put_included_file(::fs::MemFs& files, std::string_view path, std::string_view text) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    ASSERT_TRUE(files.write_file(path, bytes).has_value()) << path;
}

using testing_support::failure_text;

TEST(IncludedFilesPassTest, StatementsOfAnIncludedFileFindFilesBesideIt) {
    ::fs::MemFs files = ::fs::new_mem_fs();
    (void)files.create_dir_all("sub");
    // Two files of one name: the included part must read its own.
    const std::vector<std::uint8_t> near = {0xAB, 0xCD, 0xEF, 0x01};
    const std::vector<std::uint8_t> far = {0x11, 0x22};
    ASSERT_TRUE(files.write_file("sub/blob.bin", near).has_value());
    ASSERT_TRUE(files.write_file("blob.bin", far).has_value());
    put_included_file(files, "sub/part.s", " incbin \"blob.bin\"\n dc.w ^^filesize \"blob.bin\"\n");
    ASSERT_TRUE(files.write_file("top.bin", far).has_value());
    const std::string source = " include \"sub/part.s\"\n dc.w ^^filesize \"top.bin\"\n";
    auto output = assemble_source(source, "main.s", raw_options(Dialect::Rmac), files);
    ASSERT_TRUE(output.has_value()) << failure_text(output.error());
    EXPECT_EQ(output->bytes,
              (std::vector<std::uint8_t>{0xAB, 0xCD, 0xEF, 0x01, 0x00, 0x04, 0x00, 0x02}));
}

// Includes the passes run (in a loop, a macro, an undecided conditional)
// report what goes wrong in the included file at its own line, however
// deep: the offsets of such a report are the included text's, not the
// source's. The source's own lines keep theirs.
TEST(IncludedFilesPassTest, ReportsFromIncludesThePassesRunNameTheIncludedFile) {
    struct Case {
        const char* name;
        std::string source;
        std::string report;
    };
    const Case cases[] = {
        {"in a macro", "m\tmacro\n\tinclude \"bad.i\"\n\tendm\n\tnop\n\tm\n",
         "bad.i:2:2: unknown mnemonic 'bogus'"},
        {"in an undecided conditional", "first\tnop\n\tifd first\n\tinclude \"bad.i\"\n\tendc\n",
         "bad.i:2:2: unknown mnemonic 'bogus'"},
        {"nested in a file the passes run",
         "first\tnop\n\trept 1\n\tifd first\n\tinclude \"outer.i\"\n\tendc\n\tendr\n",
         "bad.i:2:2: unknown mnemonic 'bogus'"},
        {"after a byte no token starts with", "\xc3\xa9\tinclude \"bad.i\"\n",
         "bad.i:2:2: unknown mnemonic 'bogus'"},
    };
    ::fs::MemFs files = ::fs::new_mem_fs();
    put_included_file(files, "bad.i", "\tnop\n\tbogus d0\n");
    put_included_file(files, "outer.i", "\tnop\n\tnop\n\tinclude \"bad.i\"\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto output = assemble_source(c.source + "\tbogus2\n", "main.s",
                                      raw_options(Dialect::Devpac3), files);
        ASSERT_FALSE(output.has_value());
        const std::string lines = failure_text(output.error());
        EXPECT_NE(lines.find(c.report), std::string::npos) << lines;
        EXPECT_NE(lines.find("main.s:"), std::string::npos) << lines;
    }
}

struct IncludeOnceEntryCase {
    const char* name;
    std::string source;
    std::vector<std::uint8_t> bytes;
};

TEST(IncludedFilesPassTest, IncludeOnceNamesOfExpansionHoldInEveryRun) {
    // The macro's include runs in the passes; the file was read once already
    // by include expansion.
    const std::string macro = "m macro\n include \"part.s\"\n endm\n";
    const IncludeOnceEntryCase cases[] = {
        {"one run", " opt inconce\n include \"part.s\"\n" + macro + " m\n dc.w 2\n",
         {0x00, 0x01, 0x00, 0x02}},
        // The condition reads a later equate: the passes disagree and the
        // assembly runs again from a fresh state.
        {"rerun", " opt inconce\n include \"part.s\"\n" + macro +
                      " if late=1\n dc.w 3\n endif\n m\n dc.w 2\nlate equ 1\n",
         {0x00, 0x01, 0x00, 0x03, 0x00, 0x02}},
        // Without the option every include reads its file.
        {"without the option", " include \"part.s\"\n" + macro + " m\n",
         {0x00, 0x01, 0x00, 0x01}},
    };
    for (const IncludeOnceEntryCase& entry : cases) {
        SCOPED_TRACE(entry.name);
        ::fs::MemFs files = ::fs::new_mem_fs();
        put_included_file(files, "part.s", " dc.w 1\n");
        auto output = assemble_source(entry.source, "t.s", raw_options(Dialect::Devpac3), files);
        ASSERT_TRUE(output.has_value()) << failure_text(output.error());
        EXPECT_EQ(output->bytes, entry.bytes);
    }
}

struct DependencyNamesCase {
    const char* name;
    std::optional<NameSet> names;
    bool mode;
};

TEST(IncludedFilesPassTest, DependencyNamesSetTheModeAndEveryPassStartsFromThem) {
    const DependencyNamesCase cases[] = {
        {"own name among them", NameSet{"t.s", "part.s"}, true},
        {"own name not among them", NameSet{"part.s"}, false},
        {"no set", std::nullopt, false},
    };
    for (const DependencyNamesCase& entry : cases) {
        SCOPED_TRACE(entry.name);
        auto run = execution_testing::block_run(" opt inconce\n", Dialect::Devpac3);
        with_dependency_names(run->state, entry.names);
        EXPECT_EQ(run->state.settings.include_once_mode, entry.mode);
        EXPECT_EQ(run->state.inputs.include_once_initial_flag, entry.mode);
        EXPECT_EQ(run->state.model.include_once_names, entry.names);
        EXPECT_EQ(run->state.inputs.include_once_initial, entry.names);
        // OPT INCONCE switches the mode on for the rest of pass 1 only.
        run_statement_pass(run->state, false, run->pass1);
        EXPECT_TRUE(run->state.settings.include_once_mode);
        ASSERT_TRUE(run->state.model.include_once_names.has_value());
        begin_statement_pass(run->state, true);
        EXPECT_EQ(run->state.settings.include_once_mode, entry.mode);
        EXPECT_EQ(run->state.model.include_once_names, entry.names);
    }
}

TEST(IncludedFilesPassTest, MissingNumericLabelIsAnErrorAfterPass1) {
    const char* const sources[] = {" bra 1f\n nop\n", " dc.l 1f\n", " nop\n bra 1b\n"};
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        ::fs::MemFs files = ::fs::new_mem_fs();
        auto output = assemble_source(source, "t.s", raw_options(Dialect::Gas), files);
        ASSERT_FALSE(output.has_value()) << ::testing::PrintToString(output->bytes);
        EXPECT_NE(failure_text(output.error()).find("undefined numeric label"), std::string::npos)
            << failure_text(output.error());
    }
}

} // namespace
} // namespace asm_core
