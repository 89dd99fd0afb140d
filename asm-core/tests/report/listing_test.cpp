/*
 * Checks the text listing, the structured report and the cycle snapshot, all built from the same
 * CycleRow vector. A row carries emitted bytes, cycle counts in CPU order, and a span start that
 * is looked up in the source text to find the line to print. The tests compare output down to the
 * blanks, so a change in column width or trimming shows up here. The listing shortens long opcodes
 * and collapses blanks for display, while the report keeps the fuller values.
 */
#include "asm-core/src/report/listing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace asm_core {
namespace {

using m68k::CpuKind;

// Builds a row with no pair saving and no relocation mark; tests that need those set them
// afterwards. An empty `cycles` stands for a line without timing, such as data.
CycleRow listing_row(std::vector<std::uint8_t> bytes, std::vector<std::uint32_t> cycles,
                     std::uint32_t span_start, std::uint32_t address, std::string scope = {}) {
    CycleRow row;
    row.bytes = std::move(bytes);
    row.cycles = std::move(cycles);
    row.span_start = span_start;
    row.address = address;
    row.scope = std::move(scope);
    row.section_name = "text";
    return row;
}

TEST(WriteListing, TwoInstructionsWithSummary) {
    const std::string source = "\tmoveq\t#1,d0\n\tadd.w\td0,d1\n";
    // Span starts are byte offsets into `source`: the first line is 13 bytes with its tabs and
    // newline, so the second row starts at 13.
    const std::vector<CycleRow> rows = {
        listing_row({0x70, 0x01}, {4}, 0, 0),
        listing_row({0xD2, 0x40}, {4}, 13, 2),
    };
    const std::vector<CpuKind> cpus = {CpuKind::M68000};
    EXPECT_EQ(write_listing(rows, cpus, source, true),
              "; re-rov listing \u2014 cycles for 68000\n"
              "\n"
              "  addr      cyc  pair  opcodes  source\n"
              "  \u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
              "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
              "\u2500\u2500\u2500\u2500\n"
              "  00000000    4     \u2014  70 01    moveq #1,d0\n"
              "  00000002    4     \u2014  D2 40    add.w d0,d1\n"
              "\n"
              "; cycle summary (effective cycles per function)\n"
              "function        68000\n"
              "(top level)         8\n"
              "(total)             8\n");
    // Without the summary the listing ends after the last row.
    const std::string plain = write_listing(rows, cpus, source, false);
    EXPECT_TRUE(plain.ends_with("add.w d0,d1\n")) << plain;
}

// Each row starts at the offset of its own source line: 0, 2, 10, 15 and 21, the last being the
// empty line.
TEST(WriteListing, ColumnsOfPairedLongRelocatedAndEmptyRows) {
    const std::string source = "a\n\tdc.w 1\nlong\nreloc\n\n";
    // `cycles` already has the saving taken off. The listing adds it back, so the row prints 10
    // and -4, while the report keeps 6 with a pairing of 4.
    CycleRow paired = listing_row({0x34, 0x30, 0x10, 0x02}, {6}, 0, 0x10);  // 10 before the saving
    paired.pair_saving = 4;
    const CycleRow data = listing_row({0x00, 0x01}, {}, 2, 0x14);
    const CycleRow ten_bytes = listing_row({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {30}, 10, 0x16);
    CycleRow relocated = listing_row({0x4E, 0xB9, 0, 0, 0, 0}, {20}, 15, 0x20);
    relocated.relocated = true;
    const CycleRow empty = listing_row({}, {}, 21, 0x26);
    const std::vector<CycleRow> rows = {paired, data, ten_bytes, relocated, empty};
    const std::string text = write_listing(rows, {}, source, false);
    // Empty CPU list: the header names the 68000.
    EXPECT_TRUE(text.starts_with("; re-rov listing \u2014 cycles for 68000\n")) << text;
    // opcodes width: "01 02 03 04 05 06 07 08 …" is 25 characters.
    EXPECT_NE(text.find("  00000010   10    -4  34 30 10 02                a\n"), std::string::npos) << text;
    // A row without cycles leaves both the cycle and pair columns blank, with no zero and no dash,
    // yet keeps its address.
    EXPECT_NE(text.find("  00000014             00 01                      dc.w 1\n"), std::string::npos) << text;
    // The listing cuts the ten bytes to eight and an ellipsis; the report built below still holds
    // all ten.
    EXPECT_NE(text.find("  00000016   30     \u2014  01 02 03 04 05 06 07 08 \u2026  long\n"),
              std::string::npos)
        << text;
    // The apostrophe after the last byte marks a relocated row and takes one place of the padding,
    // so the source column stays aligned.
    EXPECT_NE(text.find("  00000020   20     \u2014  4E B9 00 00 00 00'         reloc\n"), std::string::npos)
        << text;
    // A row with nothing and an empty source line has no trailing blanks.
    EXPECT_TRUE(text.ends_with("reloc\n\n")) << text;

    // With no CPUs given, the primary name falls back to 68000 but the CPU list stays empty.
    const ListingReport report = build_listing_report(rows, {}, source);
    EXPECT_EQ(report.primary_cpu, "68000");
    EXPECT_TRUE(report.cpus.empty());
    ASSERT_EQ(report.lines.size(), 5U);
    EXPECT_EQ(report.lines[0].cycles, 6U);
    EXPECT_EQ(report.lines[0].pairing, 4);
    EXPECT_EQ(report.lines[1].cycles, std::nullopt);
    EXPECT_EQ(report.lines[1].offset, 0x14U);
    EXPECT_EQ(report.lines[2].opcodes, "01 02 03 04 05 06 07 08 09 0A");
    // A row without bytes or cycles reports no offset, even though its address is set to 0x26.
    EXPECT_EQ(report.lines[4].offset, std::nullopt);
}

TEST(WriteListing, SourceLinesCollapseOutsideQuotesOnly) {
    // The span starts at 3, inside the mnemonic, so the whole line must be found from its middle.
    // The listing drops the indent and squeezes blanks outside the quotes; the report keeps both
    // and loses just the trailing blanks and the carriage return.
    const std::string source = "  move.l   d0 , 'a  b'  \r\n";
    const std::vector<CycleRow> rows = {listing_row({0x20, 0x00}, {4}, 3, 0)};
    const std::string text = write_listing(rows, std::vector<CpuKind>{CpuKind::M68000}, source, false);
    EXPECT_TRUE(text.ends_with("  20 00    move.l d0 , 'a  b'\n")) << text;
    const ListingReport report = build_listing_report(rows, std::vector<CpuKind>{CpuKind::M68000}, source);
    EXPECT_EQ(report.lines[0].line, "  move.l   d0 , 'a  b'");
}

// An offset on a newline belongs to the line it ends, and one past the text is clamped, so 99 in a
// 7-byte text gives the last line. Trailing blanks are cut from the result.
TEST(SourceLineAt, FindsTheLineAroundAnOffset) {
    struct SourceLineCase {
        std::string_view text;
        std::uint64_t offset;
        std::string_view line;
    };
    const std::vector<SourceLineCase> cases = {
        {"one\ntwo\n", 0, "one"},
        {"one\ntwo\n", 4, "two"},
        {"one\ntwo\n", 3, "one"},       // on the line end itself
        {"one\ntwo", 99, "two"},         // clamped to the end
        {"a\xC3\xA9z", 2, "a\xC3\xA9z"},  // inside a character: the line is still whole
        {"x\t \n", 0, "x"},
    };
    for (const SourceLineCase& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(source_line_at(c.text, c.offset), c.line);
    }
}

// The snapshot sorts by name, which puts "(top level)" first because a parenthesis sorts before
// letters. The listing summary keeps the order of first appearance. Both merge the two zeta rows
// into 8 and 4, and leave out beta, which has bytes but no cycles.
TEST(CycleSnapshot, FunctionsInNameOrderListingInFirstAppearance) {
    const std::string source = "x\n";
    const std::vector<CycleRow> rows = {
        listing_row({0x4E, 0x71}, {4, 2}, 0, 0, "zeta"),
        listing_row({0x4E, 0x71}, {4, 2}, 0, 2),
        listing_row({0x4E, 0x71}, {4, 2, 99}, 0, 4, "alpha"),  // extra counts are ignored
        listing_row({0x4E, 0x71}, {4, 2}, 0, 6, "zeta"),
        listing_row({0x00, 0x01}, {}, 0, 8, "beta"),  // no cycles: no group
    };
    const std::vector<CpuKind> cpus = {CpuKind::M68000, CpuKind::M68020};
    EXPECT_EQ(write_cycle_snapshot(rows, cpus),
              "# re-rov cycle snapshot\n"
              "# function\t68000\t68020\n"
              "(top level)\t4\t2\n"
              "alpha\t4\t2\n"
              "zeta\t8\t4\n");
    const std::string listing = write_listing(rows, cpus, source, true);
    EXPECT_TRUE(listing.ends_with("function        68000     68020\n"
                                  "zeta                8         4\n"
                                  "(top level)         4         2\n"
                                  "alpha               4         2\n"
                                  "(total)            16         8\n"))
        << listing;
}

}  // namespace
}  // namespace asm_core
