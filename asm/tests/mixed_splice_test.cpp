// Splicing block texts into the merged text of a mixed source, and the
// small line helpers of the layout fixpoint.

#include "asm/src/hetero/mixed_splice.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace asm_tool {
namespace {

// The block carries no DSP lines, since these tests pass the finished block texts separately.
// offset is a byte position in the merged text, line a line of the source.
MixedBlock dsp_block_at(std::uint64_t offset, std::uint64_t line) {
    MixedBlock block;
    block.file = "m.s";
    block.kind = DspBlockOpenerText{"\t.56001"};
    block.placeholder_offset = offset;
    block.line = line;
    return block;
}

asm_core::SourceMap one_file_map() {
    asm_core::SourceMap map;
    asm_core::add_source_segment(map, 0, "m.s", 1);
    return map;
}

TEST(MixedSplice, CheckpointLabelsReplacementsAndLineMap) {
    // Line 1 code, line 2 the block's placeholder, line 3 the closer.
    const std::string merged = std::string("\tmoveq #1,d0\n") +
                               std::string(mixed_block_placeholder) + "    .68000\n\trts\n";
    asm_core::SourceMap map;
    asm_core::add_source_segment(map, 0, "m.s", 1);
    asm_core::add_source_segment(map, 13, "m.s", 2);
    asm_core::add_source_segment(map, 21, "m.s", 4);
    const std::vector<MixedBlock> blocks = {dsp_block_at(13, 2)};
    const std::vector<std::string> texts = {"\tdc.l $0000000C\n"};

    const SplicedText with = splice_block_texts(merged, map, blocks, texts, true,
                                                "__vz_dsp_checkpoint_");
    EXPECT_EQ(with.text,
              "\tmoveq #1,d0\n__vz_dsp_checkpoint_0:\n\tdc.l $0000000C\n    .68000\n\trts\n");
    ASSERT_EQ(with.checkpoints.size(), 1u);
    // The pair holds the label's byte offset in the spliced text, then the block's index.
    EXPECT_EQ(with.checkpoints[0], (MixedCheckpoint{13, 0}));
    struct SpliceLineCase {
        std::string_view needle;
        std::uint32_t line;
    };
    for (const SpliceLineCase& c : {SpliceLineCase{"moveq", 1}, SpliceLineCase{"__vz", 2},
                                    SpliceLineCase{"dc.l", 2}, SpliceLineCase{".68000", 4},
                                    SpliceLineCase{"rts", 5}}) {
        SCOPED_TRACE(c.needle);
        const auto at = static_cast<std::uint32_t>(with.text.find(c.needle));
        const asm_core::SourceLocation where =
            asm_core::locate_source_offset(with.source_map, with.text, at);
        EXPECT_EQ(where.file, "m.s");
        EXPECT_EQ(where.line, c.line);
    }

    // With checkpoints off the prefix goes unused, and the block text alone replaces the
    // placeholder.
    const SplicedText without = splice_block_texts(merged, map, blocks, texts, false, "x_");
    EXPECT_EQ(without.text, "\tmoveq #1,d0\n\tdc.l $0000000C\n    .68000\n\trts\n");
    EXPECT_TRUE(without.checkpoints.empty());
}

TEST(MixedSplice, EveryCopiedLineEndsWithOneLineFeed) {
    // CR LF is one break and so is a lone CR, which makes five lines: a, b, c, an empty one, and
    // d, which gains the line feed it lacked.
    const std::string merged = "a\r\nb\rc\n\nd";
    const SplicedText out = splice_block_texts(merged, one_file_map(), {}, {}, true, "p_");
    EXPECT_EQ(out.text, "a\nb\nc\n\nd\n");
    // One input segment becomes one per output line, so the numbers hold however long the inserted
    // texts are.
    std::vector<std::uint32_t> lines;
    for (const asm_core::SourceSegment& segment : out.source_map.segments) {
        lines.push_back(segment.base_line);
    }
    EXPECT_EQ(lines, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
}

TEST(MixedSplice, BlocksInOrderEachAtItsPlaceholder) {
    const std::string ph(mixed_block_placeholder);
    const std::string merged = ph + "x\n" + ph;
    // The second placeholder starts at 8 + 2 = 10, after the first one and "x\n".
    const std::vector<MixedBlock> blocks = {dsp_block_at(0, 1), dsp_block_at(10, 3)};
    const std::vector<std::string> texts = {"A\n", ""};
    const SplicedText out = splice_block_texts(merged, one_file_map(), blocks, texts, true, "c_");
    EXPECT_EQ(out.text, "c_0:\nA\nx\nc_1:\n");
    // An empty text still gets its label. The lines c_0:, A and x take 5 + 2 + 2 bytes, which puts
    // c_1 at 9 although its placeholder stood at 10.
    EXPECT_EQ(out.checkpoints, (std::vector<MixedCheckpoint>{{0, 0}, {9, 1}}));
}

TEST(MixedSplice, MacroDefinitionNames) {
    struct MacroNameCase {
        std::string_view line;
        std::optional<std::string> name;
    };
    // The name may stand before the keyword, with or without a colon, or after it, where a suffix
    // such as .w is cut off. The keyword matches in any letter case and behind leading dots, but
    // only as a whole word, so macros defines nothing.
    const MacroNameCase cases[] = {
        {"name: macro a,b", "name"},
        {"\tMACRO name.w", "name"},
        {"name macro", "name"},
        {"Fill\t.macro", "Fill"},
        {"\t..MaCrO\tm2 ; comment", "m2"},
        {"x equ 1", std::nullopt},
        {"; macro m", std::nullopt},
        {"* name macro", std::nullopt},
        {"\tmacro", std::nullopt},
        {"\tmacros m", std::nullopt},
        {"", std::nullopt},
    };
    for (const MacroNameCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(macro_definition_name(c.line), c.name);
    }
}

TEST(MixedSplice, HostDiagnosticsRenderOneLineEach) {
    asm_core::Diagnostic error;
    error.file = "f.s";
    error.line = 3;
    error.message = "undefined symbol";
    asm_core::Diagnostic warning = error;
    warning.severity = asm_core::Severity::Warning;
    warning.line = 7;
    warning.message = "odd";
    // Line feeds only separate the entries, so the last has none. The first entry's severity was
    // never set and renders as error.
    EXPECT_EQ(render_host_diagnostics({error, warning}), "f.s:3: error: undefined symbol\nf.s:7: warning: odd");
    EXPECT_EQ(render_host_diagnostics({}), "");
}

}  // namespace
}  // namespace asm_tool
