// FAIL, ERROR, ASSERT and PRINT; included sources and binary files read
// through an in-memory file system; FILE and LOC rows and the line program
// built from them.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "asm-core/src/object/elf_writer.hpp"
#include "asm-core/src/passes/line_exec.hpp"
#include "asm-core/src/passes/pass_object.hpp"
#include "fs/tests/peer_process.hpp"
#include "fs/src/mem/mem_fs.hpp"
#include "asm-core/tests/support/execution_test_support.hpp"

namespace asm_core {
namespace {

using execution_testing::block_messages;
using execution_testing::block_run;
using execution_testing::BlockRun;
using execution_testing::queued_host_texts;
using execution_testing::run_block_passes;

// One source text with what its run must report. The severity is compared with each record of pass
// 1, so it has no effect in a case whose message list is empty.
struct MessageCase {
    Dialect dialect;
    std::string text;
    std::vector<std::string> messages;  // of pass 1
    Severity severity = Severity::Error;
    // Texts left in the host queue once both passes are over. A PRINT is expected there once,
    // although the source runs twice.
    std::vector<std::string> prints;
};

// Three operands with one zero among them give a single "assertion failed". The undefined name is
// silent in pass 1, and pass 2 is not looked at here. In the last case /u covers just the value
// after it: the first -1 prints as 2^64 - 1, the second as -1.
TEST(FileMessageExecutionTest, FailAssertAndPrint) {
    const MessageCase cases[] = {
        {Dialect::Devpac3, "\tfail \"stop here\"\n", {"fail: stop here"}, Severity::Error, {}},
        {Dialect::Devpac3, "\terror \"x\"\n", {"fail: x"}, Severity::Error, {}},
        // Where FAIL is no error it still reaches the user as a warning.
        {Dialect::Seka, "\tfail \"stop here\"\n", {"fail: stop here"}, Severity::Warning, {}},
        // A user macro named fail takes the text in double quotes.
        {Dialect::Devpac3, "fail\tmacro\n\tprint \\1\n\tendm\n\tfail \"m\"\n", {}, Severity::Error,
         {"m"}},
        {Dialect::Vasm, "\tassert 1,0,1\n", {"assertion failed"}, Severity::Error, {}},
        {Dialect::Vasm, "\tassert undefined_name\n", {}, Severity::Error, {}},
        {Dialect::Vasm, "\tprint \"v=\",/x 255\n", {}, Severity::Error, {"v=FF"}},
        {Dialect::Vasm, "\tprint /u -1,\" \",-1\n", {}, Severity::Error,
         {"18446744073709551615 -1"}},
    };
    for (const MessageCase& entry : cases) {
        SCOPED_TRACE(entry.text);
        auto run = block_run(entry.text, entry.dialect);
        // Parsing has its own sink. It must be empty before the passes run, so that a syntax
        // message is not taken for a result of execution. A failure here ends the whole test, not
        // just this case.
        ASSERT_EQ(block_messages(run->source->sink), std::vector<std::string>{});
        run_block_passes(*run);
        EXPECT_EQ(block_messages(run->pass1), entry.messages);
        for (const Diagnostic& record : run->pass1.records) {
            EXPECT_EQ(record.severity, entry.severity);
        }
        EXPECT_EQ(queued_host_texts(run->state), entry.prints);
    }
}

// The constant 0 fails in both passes. The undefined name is reported in pass 2 alone, because in
// pass 1 it could still be a forward reference.
TEST(FileMessageExecutionTest, AssertFailureOutsideVasmAndGenpc) {
    auto run = block_run("\tassert 0\n\tassert undefined_name\n", Dialect::Devpac3);
    CategoryLevels levels = default_category_levels();
    // The level is set explicitly for both sinks, so the expected messages do not depend on the
    // default level of this category.
    levels[WarningCategory::DirectiveDropped] = category_warning;
    run->pass1 = new_diagnostics(levels);
    run->pass2 = new_diagnostics(levels);
    run_block_passes(*run);
    EXPECT_EQ(block_messages(run->pass1), std::vector<std::string>{"assert failure"});
    EXPECT_EQ(block_messages(run->pass2),
              (std::vector<std::string>{"assert failure",
                                        "assert: expression could not be evaluated"}));
}

// A source run with an in-memory file system holding its files.
struct FileRun {
    ::fs::MemFs files = ::fs::new_mem_fs();
    // Declared after files and so destroyed before it. The run's state holds a pointer to files,
    // which therefore stays valid for as long as the run exists.
    std::unique_ptr<BlockRun> run;
};

// Builds the run on the heap because its state points back into the same FileRun. Returning the
// struct by value could move files and leave that pointer behind. Further files can be added
// through the result until a pass needs them.
std::unique_ptr<FileRun> file_run(std::string text, Dialect dialect = Dialect::Vasm) {
    auto result = std::make_unique<FileRun>();
    result->run = block_run(std::move(text), dialect);
    result->run->state.control.files = &result->files;
    // Each byte equals its own offset, so expected output shows which part of the file was taken:
    // {4, 5} is skip 4, length 2.
    const std::vector<std::uint8_t> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // EXPECT and not ASSERT, since a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(result->files.write_file("f.bin", ten).has_value());
    return result;
}

// An INCBIN line with its result in both passes. Messages are kept per pass because the same
// operand can be worded differently: a skip of 12 is "skip+length (12)" in pass 1 and "skip (12)"
// in pass 2.
struct IncbinCase {
    std::string text;
    std::vector<std::uint8_t> bytes;  // of the text section after pass 2
    // Position counter of the text section after pass 1. In each case it equals the number of
    // bytes pass 2 writes, for example 10 - 4 = 6 for a skip of 4. If the two differed, labels
    // after the INCBIN would move between the passes.
    std::uint32_t pass1_size = 0;
    std::vector<std::string> pass1_messages;
    std::vector<std::string> pass2_messages;
};

// Pass 1 only advances the position and pass 2 supplies the bytes. A refused operand reserves
// nothing and writes nothing, while an explicit length of 0 does the same without a message.
TEST(FileMessageExecutionTest, IncbinReservesThenWrites) {
    // Skip 8 plus length 4 makes 12, two more than the file holds. The request is refused as a
    // whole and not cut down to the two bytes that are there.
    const std::string past_end = "incbin 'f.bin': skip+length (12) exceeds file size (10)";
    const IncbinCase cases[] = {
        {"\tincbin \"f.bin\"\n", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 10, {}, {}},
        {"\tincbin \"f.bin\",4\n", {4, 5, 6, 7, 8, 9}, 6, {}, {}},
        {"\tincbin \"f.bin\",4,2\n", {4, 5}, 2, {}, {}},
        {"\tincbin \"f.bin\",8,4\n", {}, 0, {past_end}, {past_end}},
        {"\tincbin \"f.bin\",12\n", {}, 0, {past_end},
         {"incbin 'f.bin': skip (12) exceeds file size (10)"}},
        {"\tincbin \"none.bin\"\n", {}, 0, {"incbin: file not found: 'none.bin'"},
         {"incbin: file not found: 'none.bin'"}},
        // -1 for "to the end" would write nothing.
        {"\tincbin \"f.bin\",0,-1\n", {}, 0, {"incbin 'f.bin': negative length (-1)"},
         {"incbin 'f.bin': negative length (-1)"}},
        {"\tincbin \"f.bin\",-2\n", {}, 0, {"incbin 'f.bin': negative skip (-2)"},
         {"incbin 'f.bin': negative skip (-2)"}},
        {"\tincbin \"f.bin\",0,0\n", {}, 0, {}, {}},
    };
    for (const IncbinCase& entry : cases) {
        SCOPED_TRACE(entry.text);
        auto files = file_run(entry.text);
        BlockRun& run = *files->run;
        CategoryLevels levels = default_category_levels();
        levels[WarningCategory::DirectiveDropped] = category_warning;
        run.pass1 = new_diagnostics(levels);
        run.pass2 = new_diagnostics(levels);
        // The passes are started one at a time here, since the size reserved by pass 1 has to be
        // read before pass 2 runs. The flag is true for the final pass.
        run_statement_pass(run.state, false, run.pass1);
        EXPECT_EQ(section_pc(run.state.model.sections.text), entry.pass1_size);
        // Reserved space must not show up as zero bytes, or the output of pass 2 would follow
        // after them.
        EXPECT_TRUE(run.state.model.sections.text.bytes.empty());
        run_statement_pass(run.state, true, run.pass2);
        EXPECT_EQ(run.state.model.sections.text.bytes, entry.bytes);
        EXPECT_EQ(block_messages(run.pass1), entry.pass1_messages);
        EXPECT_EQ(block_messages(run.pass2), entry.pass2_messages);
    }
}

// A section without stored bytes cannot take file data, so the directive is dropped with a message
// and reserves no space either.
TEST(FileMessageExecutionTest, IncbinInBssIsDropped) {
    auto files = file_run("\tincbin \"f.bin\"\n");
    BlockRun& run = *files->run;
    CategoryLevels levels = default_category_levels();
    levels[WarningCategory::DirectiveDropped] = category_warning;
    run.pass1 = new_diagnostics(levels);
    // The source has no section directive, so the section is chosen on the state before the pass.
    // The expected message depends on the pass starting in it.
    run.state.model.sections.current_builtin = BuiltinSection::Bss;
    run_statement_pass(run.state, false, run.pass1);
    EXPECT_EQ(block_messages(run.pass1),
              std::vector<std::string>{
                  "incbin 'f.bin' in BSS section ignored — BSS is zero-fill only"});
    // Stays at 0 although f.bin has ten bytes.
    EXPECT_EQ(section_pc(run.state.model.sections.bss), 0u);
}

// With "opt inconce" the second INCLUDE of the same name is passed over, so the text is printed
// once and FAIL is reported once. Diagnostics from the included lines carry the name and offsets
// of part.s, not those of the including source.
TEST(FileMessageExecutionTest, IncludedSourcesRunInPlaceUnderTheirName) {
    auto files = file_run("\topt inconce\n\tinclude \"part.s\"\n\tinclude \"part.s\"\n",
                          Dialect::Devpac3);
    const std::string part = "\tprint \"part\"\n\tfail \"in part\"\n";
    const std::vector<std::uint8_t> bytes(part.begin(), part.end());
    ASSERT_TRUE(files->files.write_file("part.s", bytes).has_value());
    BlockRun& run = *files->run;
    run_block_passes(run);
    EXPECT_EQ(queued_host_texts(run.state), std::vector<std::string>{"part"});
    std::vector<Diagnostic> fails;
    for (const Diagnostic& record : run.pass2.records) {
        // Records of the Internal category are left out, so the count below concerns the FAIL
        // alone.
        if (record.category != WarningCategory::Internal) {
            fails.push_back(record);
        }
    }
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails.front().message, "fail: in part");
    EXPECT_EQ(fails.front().file, "part.s");
    // The offset counts from the start of part.s. The first line takes 14 characters with its
    // newline, so the tab is at 14 and the directive itself starts at 15.
    EXPECT_EQ(fails.front().start, part.find("\tfail") + 1);
    // The outer name must be back in place after the include, or later diagnostics would point
    // into part.s.
    EXPECT_EQ(run.state.inputs.file_name, "t.s");
    EXPECT_TRUE(run.state.inputs.dependencies.contains("part.s"));
}

// The missing file does not stop the run. It is reported in pass 2 alone, so the user sees one
// warning and not one per pass.
TEST(FileMessageExecutionTest, MissingHashIncludeWarnsInTheFinalPass) {
    auto files = file_run("#include \"none.s\"\n", Dialect::Devpac3);
    BlockRun& run = *files->run;
    // Both sinks are replaced with default ones before the run, so the severity checked below is
    // the one a user gets without any options.
    run.pass1 = default_diagnostics();
    run.pass2 = default_diagnostics();
    run_block_passes(run);
    EXPECT_TRUE(run.pass1.records.empty());
    // Fatal on a mismatch, because the next check takes the first record and an empty list has
    // none.
    ASSERT_EQ(block_messages(run.pass2),
              std::vector<std::string>{"#include 'none.s': file not found; skipped"});
    EXPECT_EQ(run.pass2.records.front().severity, Severity::Warning);
}

// A second FILE with the same number replaces the name, so 1 ends as "b.c". The unnumbered FILE
// gets the lowest free number, which is 2 here since 1 and 3 are taken.
TEST(FileMessageExecutionTest, FileNumbersAndLocRows) {
    auto files = file_run("\tfile 1,\"a.c\"\n\tfile 1,\"b.c\"\n\tfile 3,\"c.c\"\n\tfile \"d.c\"\n"
                          "\tincbin \"f.bin\"\n\tincbin \"f.bin\"\n\tincbin \"f.bin\"\n\tincbin \"f.bin\",0,2\n"
                          "\tloc 1,10,5\n",
                          Dialect::Gas);
    BlockRun& run = *files->run;
    run_statement_pass(run.state, false, run.pass1);
    // LOC adds its row in the final pass only. A row from pass 1 as well would put each position
    // into the line program twice.
    EXPECT_TRUE(run.state.control.line_rows.empty());
    run_statement_pass(run.state, true, run.pass2);
    const std::map<std::uint32_t, std::string> table = {{1, "b.c"}, {2, "d.c"}, {3, "c.c"}};
    EXPECT_EQ(run.state.control.file_table, table);
    ASSERT_EQ(run.state.control.line_rows.size(), 1u);
    EXPECT_EQ(run.state.control.line_rows.front(),
              (LineRow{0x20, 1, 10, 5, BuiltinSection::Text, std::nullopt}));

    // An unnumbered FILE after FILE 2 takes 1 and leaves "a.c" in place.
    auto second = file_run("\tfile 2,\"a.c\"\n\tfile \"b.c\"\n", Dialect::Gas);
    run_block_passes(*second->run);
    EXPECT_EQ(second->run->state.control.file_table,
              (std::map<std::uint32_t, std::string>{{1, "b.c"}, {2, "a.c"}}));
}

// Checks the line program in two ways: directly on the section built from the rows, and through
// readelf, which decodes a written object independently. The tests do the direct checks first, so
// these still run where readelf is not installed.
class DebugLineTest : public ::testing::Test {
protected:
    fs::testing::ScratchDir dir;

    // Returns the answer and leaves the skip to the caller, because GTEST_SKIP only returns from
    // the function it stands in.
    bool require_readelf() {
        if (fs::testing::find_on_path("m68k-linux-gnu-readelf").empty()) {
            return false;
        }
        return true;
    }

    // The line program of a state's final pass as the peer dumps it.
    std::string dump(PassState& state, std::string_view form) {
        // Has to be set before the section is built, since no line section is made while this
        // option is 0.
        state.settings.options.elf_container = 1;
        // Must come before the object is assembled, which takes its sections from the state. The
        // section stays in the state afterwards, so a caller sees its section list changed.
        build_debug_line_section(state);
        std::vector<std::uint8_t> image = write_elf_object(assembled_object(state), true, false);
        dir.write("a.o", std::string(image.begin(), image.end()));
        auto run = fs::testing::run_peer(
            {"m68k-linux-gnu-readelf", std::string("--debug-dump=") + std::string(form),
             dir / "a.o"},
            dir);
        // On failure the peer's output is shown, and the caller still gets it and goes on with its
        // own checks.
        EXPECT_EQ(run.exit_code, 0) << run.output;
        return run.output;
    }
};

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t count_text(std::string_view text, std::string_view piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string_view::npos;
         at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

// The result points into the vector of named sections, so it must not be used after that vector is
// changed. It is null where no line section was built.
const NamedSection* find_debug_line(const PassState& state) {
    for (const NamedSection& named : state.model.sections.named_sections) {
        if (named.name == ".debug_line") {
            return &named;
        }
    }
    return nullptr;
}

TEST_F(DebugLineTest, RowsOfTheFinalPassBecomeTheLineProgram) {
    auto files = file_run(".file 1 \"src\\a.c\"\n.loc 1 5\n.incbin \"f.bin\",0,4\n.loc 1 4\n"
                          ".incbin \"f.bin\",0,2\n",
                          Dialect::Gas);
    BlockRun& run = *files->run;
    run_block_passes(run);
    ASSERT_EQ(run.state.control.line_rows.size(), 2u);
    PassState& state = run.state;
    state.settings.options.elf_container = 1;
    build_debug_line_section(state);
    const NamedSection* section = find_debug_line(state);
    ASSERT_NE(section, nullptr);
    // Four bytes on and one line back: the special opcode 14 * 2 + 4 + 13.
    const std::vector<std::uint8_t>& bytes = section->section.bytes;
    EXPECT_NE(std::find(bytes.begin(), bytes.end(), 0x2D), bytes.end());
    // One sequence needs one relocation, for the start address it sets in the text section.
    ASSERT_EQ(section->section.relocs.size(), 1u);
    EXPECT_EQ(section->section.relocs.front().target_section, SymSection::text());
    // Removes the section built above, because dump builds it again from the same rows. The
    // pointer and reference taken from it are invalid from here on.
    state.model.sections.named_sections.clear();
    if (!require_readelf()) {
        GTEST_SKIP() << "m68k-linux-gnu-readelf is not installed (binutils-m68k-linux-gnu)";
    }
    std::string raw = dump(state, "rawline");
    // The header values are those the special opcode is worked out from. With instruction length
    // 2, four bytes are two steps of 14. The line part is -1 - (-5) = 4 and the opcode base adds
    // 13.
    EXPECT_NE(raw.find("DWARF Version:               4"), std::string::npos) << raw;
    EXPECT_NE(raw.find("Minimum Instruction Length:  2"), std::string::npos);
    EXPECT_NE(raw.find("Line Base:                   -5"), std::string::npos);
    EXPECT_NE(raw.find("Line Range:                  14"), std::string::npos);
    EXPECT_NE(raw.find("Opcode Base:                 13"), std::string::npos);
    // The source names the file with a backslash, and the table gives it with a forward slash.
    EXPECT_NE(raw.find("src/a.c"), std::string::npos) << raw;
    // readelf counts special opcodes from the opcode base, so the byte 45 is shown as 45 - 13 =
    // 32.
    EXPECT_NE(raw.find("Special opcode 32: advance Address by 4 to 0x4 and Line by -1 to 4"),
              std::string::npos)
        << raw;
}

// Rows are set by hand in the order text, text, data, text, named section. A sequence covers
// neighbouring rows of one section, so this makes four: the third text row starts a new one
// instead of joining the first two.
TEST_F(DebugLineTest, SequencesFileEntriesAndNamedSections) {
    PassState state;
    state.inputs.file_name = "main.s";
    state.model.sections.text.bytes.assign(8, 0);
    state.model.sections.data.bytes.assign(4, 0);
    NamedSection rodata;
    rodata.name = ".rodata";
    rodata.kind = BuiltinSection::Data;
    rodata.section.bytes.assign(6, 0);
    state.model.sections.named_sections.push_back(std::move(rodata));
    // FILE 1 and FILE 3: entry 2 stands in for the missing number.
    state.control.file_table = {{1, "one.c"}, {3, "three.c"}};
    // The last two members choose the section. The final row has the kind Data like the third one,
    // but its index 0 selects .rodata and not the built-in data section.
    state.control.line_rows = {
        {0, 1, 1, 0, BuiltinSection::Text, std::nullopt},
        {2, 3, 2, 0, BuiltinSection::Text, std::nullopt},
        {0, 1, 7, 0, BuiltinSection::Data, std::nullopt},
        {4, 1, 3, 0, BuiltinSection::Text, std::nullopt},
        {2, 1, 9, 0, BuiltinSection::Data, std::uint32_t{0}},
    };
    state.settings.options.elf_container = 1;
    build_debug_line_section(state);
    const NamedSection* section = find_debug_line(state);
    ASSERT_NE(section, nullptr);
    const std::vector<SectionReloc>& relocs = section->section.relocs;
    // One relocation per sequence, in row order: text, data, text, .rodata. The indexes used below
    // depend on this order.
    ASSERT_EQ(relocs.size(), 4u);
    EXPECT_EQ(relocs[1].target_section, SymSection::data());
    // A row in a named section is relocated against that section.
    EXPECT_EQ(relocs[3].target_section, SymSection::named(0));
    // Takes off only the line section, which was added last. Clearing the whole list would also
    // remove .rodata, which the last row refers to by index.
    state.model.sections.named_sections.pop_back();
    if (!require_readelf()) {
        GTEST_SKIP() << "m68k-linux-gnu-readelf is not installed (binutils-m68k-linux-gnu)";
    }
    std::string raw = dump(state, "rawline");
    EXPECT_EQ(count_text(raw, "End of Sequence"), 4u) << raw;
    std::string decoded = dump(state, "decodedline");
    // File numbers in the line program are positions in its table. Without an entry for number 2,
    // "three.c" would move up and the row for file 3 would no longer find it.
    EXPECT_NE(decoded.find("three.c"), std::string::npos) << decoded;
}

// Going back to the text section starts a third sequence, although its address simply continues at
// 2 after the first NOP.
TEST_F(DebugLineTest, EverySectionChangeStartsASequence) {
    auto files = file_run(".file 1 \"a.c\"\n.loc 1 1\n\tnop\n.data\n.loc 1 2\n\tdc.w 1\n"
                          ".text\n.loc 1 3\n\tnop\n",
                          Dialect::Gas);
    BlockRun& run = *files->run;
    run_block_passes(run);
    ASSERT_EQ(run.state.control.line_rows.size(), 3u);
    if (!require_readelf()) {
        GTEST_SKIP() << "m68k-linux-gnu-readelf is not installed (binutils-m68k-linux-gnu)";
    }
    std::string raw = dump(run.state, "rawline");
    EXPECT_EQ(count_text(raw, "End of Sequence"), 3u) << raw;
}

// Both conditions are needed. The first half has the ELF option without rows, the second a row
// without the option, and neither builds a section.
TEST_F(DebugLineTest, NoRowsNoSection) {
    PassState state;
    state.settings.options.elf_container = 1;
    build_debug_line_section(state);
    EXPECT_EQ(find_debug_line(state), nullptr);
    state.control.line_rows.push_back({});
    state.settings.options.elf_container = 0;
    build_debug_line_section(state);
    EXPECT_EQ(find_debug_line(state), nullptr);
}

} // namespace
} // namespace asm_core
