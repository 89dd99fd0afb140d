// DSP blocks of mixed sources assembled into 680x0 data lines.

#include "asm/src/hetero/dsp_block.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/src/mem/mem_fs.hpp"

namespace asm_tool {
namespace {

using Labels = std::vector<std::pair<std::string, std::uint64_t>>;

// A job over the block's lines, numbered from 11 (the opener is line 10).
struct DspBlockFixture {
    // The job keeps a pointer to this member, so a fixture has to stay where it was built: a
    // copy's job would still point at the first fixture's file system.
    fs::MemFs files = fs::new_mem_fs();
    DspBlockJob job;

    // Left out, the last two arguments give the unpacked layout and a closing `even`, which is why
    // tests that pass only lines expect `dc.l` data followed by an `even` line.
    explicit DspBlockFixture(std::vector<std::string> lines,
                             DspWordLayout layout = DspWordLayout::Unpacked, bool even = true) {
        job.file = "m.s";
        job.line = 10;
        job.file_system = &files;
        job.layout = layout;
        job.even = even;
        std::uint32_t number = 11;
        for (std::string& text : lines) job.lines.push_back({std::move(text), "m.s", number++});
    }

    // Folds a failure into the string behind "failed: ", so one string comparison covers both
    // outcomes and a failed block can't pass for an empty text.
    std::string text() const {
        const auto result = assemble_dsp_block(job);
        if (!result) return "failed: " + result.error();
        return result->text;
    }
};

TEST(DspBlock, DataLinesByLayout) {
    constexpr std::string_view even = "        even\n";
    struct DspBlockTextCase {
        std::string name;
        std::vector<std::string> lines;
        DspWordLayout layout;
        bool even;
        std::string expected;
    };
    // A DSP word is 24 bits. Packed writes it as three bytes, unpacked as a long with a zero top
    // byte, and bootstrap puts a `dc.w` with word count and P origin before the longs. A data line
    // holds four words, so the fifth word, $ABCDEF, starts a second one. In the gap case the words
    // lie at P:$40, $41 and $43: the count is 4, the hole at $42 becomes a zero long, and the 9 in
    // X space leaves no trace in the text.
    const DspBlockTextCase cases[] = {
        {"packed",
         {"\tdc $123456"},
         DspWordLayout::Packed,
         true,
         "        dc.b    $12,$34,$56\n" + std::string(even)},
        {"unpacked",
         {"\tdc $123456"},
         DspWordLayout::Unpacked,
         true,
         "        dc.l    $00123456\n" + std::string(even)},
        {"packed, five words",
         {"\tdc 1,2,3,4,$ABCDEF"},
         DspWordLayout::Packed,
         false,
         "        dc.b    $00,$00,$01,$00,$00,$02,$00,$00,$03,$00,$00,$04\n"
         "        dc.b    $AB,$CD,$EF\n"},
        {"unpacked, five words",
         {"\tdc 1,2,3,4,5"},
         DspWordLayout::Unpacked,
         false,
         "        dc.l    $00000001,$00000002,$00000003,$00000004\n"
         "        dc.l    $00000005\n"},
        {"empty P space",
         {"\torg x:0", "\tdc 1", "\torg y:5", "\tdc 2"},
         DspWordLayout::Bootstrap,
         true,
         "        dc.w    $0000,$0000\n" + std::string(even)},
        {"empty, packed", {}, DspWordLayout::Packed, true, std::string(even)},
        {"empty, noeven", {}, DspWordLayout::Unpacked, false, ""},
        {"gap",
         {"\torg p:$40", "\tdc 1,2", "\torg p:$43", "\tdc 4", "\torg x:0", "\tdc 9"},
         DspWordLayout::Bootstrap,
         false,
         "        dc.w    $0004,$0040\n"
         "        dc.l    $00000001,$00000002,$00000000,$00000004\n"},
    };
    for (const DspBlockTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DspBlockFixture block(c.lines, c.layout, c.even);
        EXPECT_EQ(block.text(), c.expected);
    }

    // 65,536 words need a five-digit count.
    const DspBlockFixture wide({"\tdc 1", "\torg p:$FFFF", "\tdc 2"}, DspWordLayout::Bootstrap,
                               false);
    const std::string text = wide.text();
    // The whole text would be 65,536 longs, so only its two ends are compared, and a mismatch
    // prints just the first 80 characters.
    EXPECT_TRUE(text.starts_with("        dc.w    $10000,$0000\n        dc.l    $00000001,"))
        << text.substr(0, 80);
    // 65,536 is a multiple of four, so the last word closes a full line and has a comma before it.
    EXPECT_TRUE(text.ends_with(",$00000002\n"));
}

TEST(DspBlock, OriginsCarryOverAndOrgOption) {
    DspBlockFixture block({"\tnop", "\torg x:3", "\tdc 1,2"});
    // The order is P, X, Y. The `nop` moves P from $10 to $11, `org x:3` drops the carried $20 and
    // two words bring X to 5, and Y comes back untouched as $30.
    block.job.origins = {0x10, 0x20, 0x30};
    const auto first = assemble_dsp_block(block.job);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->origins, (DspOrigins{0x11, 5, 0x30}));

    // The org line stands before the block's lines, after the macro texts.
    DspBlockFixture placed({"\tm"}, DspWordLayout::Bootstrap, false);
    placed.job.org = "p:$40";
    placed.job.macro_texts = {{"m", "m macro\n nop\n endm\n"}};
    // One `nop` at P:$40 gives count 1, origin $40 and a zero long. If the org line came after the
    // block's line, the origin would be 0.
    EXPECT_EQ(placed.text(), "        dc.w    $0001,$0040\n        dc.l    $00000000\n");

    // An error on that line is at the opener's line.
    DspBlockFixture bad({"\tnop"});
    bad.job.org = "p:nosuch";
    const auto failed = assemble_dsp_block(bad.job);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("m.s:10: ")) << failed.error();
}

TEST(DspBlock, HostMacrosBecomeDspMacros) {
    // A parameter without a default is written as its bare name, one with a default as
    // `name=value`.
    const HostMacroParameter parameters[] = {{"a", std::nullopt}, {"b", "2"}};
    const std::string text = dsp_macro_text("m", parameters, " dc a\n dc b");
    EXPECT_EQ(text, "m macro a,b=2\n dc a\n dc b\n endm\n");
    // With no parameters the space after `macro` remains. The body has no final line feed here
    // either; one is added so that `endm` gets its own line.
    EXPECT_EQ(dsp_macro_text("n", {}, " nop"), "n macro \n nop\n endm\n");

    DspBlockFixture block({"\tm 5"});
    block.job.macro_texts = {{"m", text}};
    // The call gives only the first argument: `a` is 5 and the omitted `b` falls back to its
    // default, 2.
    EXPECT_EQ(block.text(), "        dc.l    $00000005,$00000002\n        even\n");

    // Macro lines are numbered from the opener's line: an error in the
    // second line of the text is at line 11.
    DspBlockFixture broken({"\tbad 1"});
    broken.job.macro_texts = {{"bad", "bad macro x\r\n frob x\r\n endm\r\n"}};
    const auto failed = assemble_dsp_block(broken.job);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("m.s:11: ")) << failed.error();
}

TEST(DspBlock, LabelsAndTheirExport) {
    DspBlockFixture block(
        {"zeta nop", "alpha nop", "Alpha nop", "x equ -1", "ab", "last end", "after nop"});
    const auto result = assemble_dsp_block(block.job);
    ASSERT_TRUE(result) << result.error();
    // Labels come sorted by byte value, capitals first, not in source order. `x equ -1` takes no
    // word and is held as 64 bits. `ab` stands alone on its line and so shares address 3 with
    // `last`. `after` follows `end` and is absent.
    const Labels expected = {
        {"Alpha", 2}, {"ab", 3}, {"alpha", 1}, {"last", 3}, {"x", 0xFFFFFFFFFFFFFFFF}, {"zeta", 0}};
    EXPECT_EQ(result->labels, expected);
    // Values are written in hex without leading zeros, and each line ends in a line feed, the last
    // one too.
    EXPECT_EQ(dsp_label_exports(result->labels),
              "Alpha EQU $2\nab EQU $3\nalpha EQU $1\nlast EQU $3\nx EQU $FFFFFFFFFFFFFFFF\n"
              "zeta EQU $0\n");
    const Labels loop = {{"loop", 31}};
    EXPECT_EQ(dsp_label_exports(loop), "loop EQU $1F\n");
    EXPECT_EQ(dsp_label_exports({}), "");

    // The host's symbols reach the block; a struct import's lines are not
    // the block's labels.
    DspBlockFixture hosted({" dsp_import_struct FOO_,3", "mine dc FOO_A"});
    hosted.job.names = {{"FOO_A", 12}, {"FOO_B", 24}};
    const auto imported = assemble_dsp_block(hosted.job);
    ASSERT_TRUE(imported) << imported.error();
    // FOO_A is 12 in the host's names and reaches the block as 4, that is 12 divided by the 3
    // given to the import.
    EXPECT_EQ(imported->text, "        dc.l    $00000004\n        even\n");
    EXPECT_EQ(imported->labels, (Labels{{"mine", 0}}));
}

TEST(DspBlock, ErrorsAreOneTextOfLocatedLines) {
    const DspBlockFixture block({"\tnop", "\tfoo", "\tdc nosuch"});
    const auto failed = assemble_dsp_block(block.job);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              "m.s:12: error: unknown mnemonic 'foo'\nm.s:13: error: unresolved symbol 'nosuch'");

    // Lines keep their own file.
    DspBlockFixture included({"\tinclude 'inc.asm'"});
    const std::string_view inc = "\tnop\n\tbogus\n";
    (void)included.files.write_file(
        "inc.asm", std::span(reinterpret_cast<const std::uint8_t*>(inc.data()), inc.size()));
    const auto from_include = assemble_dsp_block(included.job);
    ASSERT_FALSE(from_include);
    EXPECT_EQ(from_include.error(), "inc.asm:2: error: unknown mnemonic 'bogus'");

    // Preprocessor errors come as the preprocessor located them.
    const DspBlockFixture unclosed({"\tif 1", "\tnop"});
    const auto open_if = assemble_dsp_block(unclosed.job);
    ASSERT_FALSE(open_if);
    EXPECT_TRUE(open_if.error().starts_with("m.s:")) << open_if.error();
    // No line feed at all means exactly one message, without a trailing line end.
    EXPECT_EQ(open_if.error().find('\n'), std::string::npos);

    // P words too far apart for a text are refused at the opener.
    DspBlockFixture spread({"\tnop", "\torg p:0", "\tnop"});
    // The first `nop` lands at $FFFFFF00 and the second at 0. From the lowest to the highest word
    // that is $FFFFFF01, or 4,294,967,041 words, and the gap between them would have to be written
    // out as zeros.
    spread.job.origins.p = 0xFFFFFF00;
    EXPECT_EQ(spread.text(),
              "failed: m.s:10: error: DSP block P space spans 4294967041 words (limit 16777216)");
}

}  // namespace
}  // namespace asm_tool
