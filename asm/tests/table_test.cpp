/*
 * Tests the text output of the report tables, from escape sequences and number grouping up to
 * whole rendered tables. A table is a plain record of headers, rows, alignments and an optional
 * footer, and the renderer derives each column width from the cells. The summary functions build
 * such tables from a build summary and take the choice of borders from the UI settings. Expected
 * tables are written out in full where the layout itself is under test.
 */
#include "asm/src/render/table.hpp"

#include <gtest/gtest.h>

#include "asm-core/src/report/summary.hpp"
#include "asm/src/driver/ui_settings.hpp"
#include "asm/src/render/style.hpp"

namespace asm_tool {
namespace {

TEST(PaintStyled, ColourOffLeavesTextAndPlainStyleWritesNothing) {
    EXPECT_EQ(paint_styled(false, bold_red, "re-rov:"), "re-rov:");
    // A style without attributes writes no reset either, even with colour on.
    EXPECT_EQ(paint_styled(true, TerminalStyle{}, "plain"), "plain");
    EXPECT_EQ(paint_styled(true, bold_red, "re-rov:"), "\x1b[1m\x1b[31mre-rov:\x1b[0m");
    EXPECT_EQ(paint_styled(true, dim_style, "t"), "\x1b[2mt\x1b[0m");
}

TEST(PaintStyled, EffectsComeBeforeColoursInEveryForm) {
    // Italic is added before bold, but the bold sequence comes out first: effects have a fixed
    // order that does not depend on the calls. Foreground, background and underline colour follow
    // in that order.
    TerminalStyle style = TerminalStyle{}.with(TextEffect::Italic).with(TextEffect::Bold);
    style.foreground = TerminalColor::bright(AnsiColor::Blue);
    style.background = TerminalColor::indexed(200);
    style.underline_color = TerminalColor::rgb(1, 2, 3);
    EXPECT_EQ(style_sequences(style), "\x1b[1m\x1b[3m\x1b[94m\x1b[48;5;200m\x1b[58;2;1;2;3m");
}

TEST(FormatGrouped, CommasBetweenGroupsOfThree) {
    struct Case {
        std::uint32_t value;
        const char* text;
    };
    // The rows sit on both sides of the first comma, at 999 and 1000, and end with the largest
    // 32-bit value.
    const Case cases[] = {{0, "0"},
                          {100, "100"},
                          {999, "999"},
                          {1000, "1,000"},
                          {100000, "100,000"},
                          {1048576, "1,048,576"},
                          {4294967295u, "4,294,967,295"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(format_grouped(c.value), c.text);
    }
}

TEST(RenderTable, UnicodeBordersAndHeaderWidths) {
    TextTable table;
    table.headers = {"section", "bytes"};
    table.alignments = {ColumnAlign::Left, ColumnAlign::Right};
    table.rows = {{"text", "12"}, {"bss", "1,024"}};
    // The footer is set off by a rule of its own and counts towards the column widths like any
    // other row.
    table.footer = std::vector<std::string>{"total", "1,036"};
    EXPECT_EQ(render_table(table, true, false),
              "┌─────────┬───────┐\n"
              "│ section │ bytes │\n"
              "├─────────┼───────┤\n"
              "│ text    │    12 │\n"
              "│ bss     │ 1,024 │\n"
              "├─────────┼───────┤\n"
              "│ total   │ 1,036 │\n"
              "└─────────┴───────┘\n");
}

TEST(RenderTable, AsciiBordersUseOnlyPlusMinusAndBar) {
    TextTable table;
    table.headers = {"function", "bytes"};
    // No alignments are set, so both columns are left-aligned, numbers included, and without a
    // footer there is no second inner rule.
    table.rows = {{"main", "4"}};
    const std::string text = render_table(table, false, false);
    for (const char c : text) {
        // Traced as a number, since a stray byte of a multi-byte border character would not print
        // legibly.
        SCOPED_TRACE(static_cast<int>(c));
        EXPECT_TRUE(c == '+' || c == '-' || c == '|' || c == ' ' || c == '\n' ||
                    (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
    }
    EXPECT_EQ(text,
              "+----------+-------+\n"
              "| function | bytes |\n"
              "+----------+-------+\n"
              "| main     | 4     |\n"
              "+----------+-------+\n");
}

TEST(RenderTable, PadsByCharactersAndNeverCuts) {
    TextTable table;
    table.headers = {"n"};
    table.rows = {{"ä"}, {"abc"}};
    const std::string text = render_table(table, false, false);
    // "ä" is two bytes but one character: two blanks of padding, not one.
    EXPECT_NE(text.find("| ä   |"), std::string::npos) << text;
    EXPECT_NE(text.find("| abc |"), std::string::npos) << text;
    // Text wider than the column comes back whole: a table may grow ragged but loses no data.
    EXPECT_EQ(pad_to_width("longer", 3, ColumnAlign::Right), "longer");
    EXPECT_EQ(pad_to_width("ä", 3, ColumnAlign::Right), "  ä");
}

TEST(RenderTable, ColourPaintsOnlyHeaderCells) {
    TextTable table;
    table.headers = {"a", "bb"};
    table.rows = {{"xyz", "1"}};
    const std::string coloured = render_table(table, true, true);
    // The padding lies inside the painted part ("a" plus two blanks), and the escape codes do not
    // count towards the width; otherwise the coloured header would no longer line up with the
    // rows.
    EXPECT_NE(coloured.find("│ \x1b[1m\x1b[36ma  \x1b[0m │ \x1b[1m\x1b[36mbb\x1b[0m │"),
              std::string::npos)
        << coloured;
    EXPECT_NE(coloured.find("│ xyz │ 1  │"), std::string::npos) << coloured;
    EXPECT_EQ(render_table(table, true, false).find('\x1b'), std::string::npos);
}

// The cycle lists run parallel to `cpus`: index 0 is the 68000, index 1 ColdFire. The figures
// agree with each other, as 1000 + 200 = 1200 and 800 + 100 = 900, so a table's total row matches
// its rows. Keep that true when changing a number.
asm_core::BuildSummary sample_summary() {
    asm_core::BuildSummary summary;
    summary.text = 1048576;
    summary.data = 16;
    summary.bss = 0;
    summary.cpus = {m68k::CpuKind::M68000, m68k::CpuKind::ColdFire};
    summary.total_cycles = {1200, 900};
    summary.functions = {{"main", 20, {1000, 800}}, {"(top level)", 4, {200, 100}}};
    return summary;
}

TEST(RenderSummaryTable, SizesThenFunctionsOrTotals) {
    UiSettings ui;
    ui.unicode = false;
    // The sections add up to 1,048,576 + 16 + 0 = 1,048,592 and the functions to 20 + 4 = 24
    // bytes. One blank line separates the two tables.
    const std::string with_functions = render_summary_table(sample_summary(), true, ui);
    EXPECT_EQ(with_functions,
              "+---------+-----------+\n"
              "| section |     bytes |\n"
              "+---------+-----------+\n"
              "| text    | 1,048,576 |\n"
              "| data    |        16 |\n"
              "| bss     |         0 |\n"
              "+---------+-----------+\n"
              "| total   | 1,048,592 |\n"
              "+---------+-----------+\n"
              "\n"
              "+-------------+-------+-------+----------+\n"
              "| function    | bytes | 68000 | ColdFire |\n"
              "+-------------+-------+-------+----------+\n"
              "| main        |    20 | 1,000 |      800 |\n"
              "| (top level) |     4 |   200 |      100 |\n"
              "+-------------+-------+-------+----------+\n"
              "| total       |    24 | 1,200 |      900 |\n"
              "+-------------+-------+-------+----------+\n");

    // Without functions, just the totals remain: one row of cycles with a column per CPU and an
    // empty first header.
    const std::string totals = render_function_table(sample_summary(), false, ui);
    EXPECT_EQ(totals,
              "+--------+-------+----------+\n"
              "|        | 68000 | ColdFire |\n"
              "+--------+-------+----------+\n"
              "| cycles | 1,200 |      900 |\n"
              "+--------+-------+----------+\n");
}

TEST(RenderSummaryTable, ExecutableSizesNameTheBinary) {
    asm_core::BuildSummary summary = sample_summary();
    summary.functions.clear();
    // A small text size keeps the byte column five characters wide. With the sample's 1,048,576 it
    // would be nine, and the exact cells searched for below would not be found.
    summary.text = 64;
    // With executable sizes present, the first column is headed "item" instead of "section", and
    // rows for the relocation data and the whole binary appear.
    summary.executable = asm_core::ExecutableSizes{10, 20, 1200};
    UiSettings ui;
    ui.unicode = false;
    const std::string text = render_summary_table(summary, true, ui);
    EXPECT_NE(text.find("| item   | bytes |"), std::string::npos) << text;
    EXPECT_NE(text.find("| reloc  |    20 |"), std::string::npos) << text;
    EXPECT_NE(text.find("| binary | 1,200 |"), std::string::npos) << text;
    // No function rows: the totals table even with functions asked for.
    EXPECT_NE(text.find("| cycles |"), std::string::npos) << text;
}

}  // namespace
}  // namespace asm_tool
