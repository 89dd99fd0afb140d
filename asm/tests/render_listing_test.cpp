/*
 * Checks the table that render_listing draws from an assembled program's listing. The tests build
 * a ListingReport by hand with render_line, so no assembler runs, and hand it over with explicit
 * colour and unicode settings. One test compares a full table byte for byte. The others look for
 * single cells, the opening rows or an equal width across the rows, which leaves the rest of the
 * layout free to change.
 */
#include "asm/src/render/listing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm-core/src/report/listing.hpp"
#include "asm/src/render/style.hpp"

namespace asm_tool {
namespace {

// Cycle counts decide which fields get filled. With an empty cycles list, pairing is dropped and
// the line keeps its default cycles, as for labels and data. Otherwise the first entry doubles as
// the line's single cycles value, so it should belong to the first CPU of the report.
asm_core::ListingLine render_line(std::string function, std::string line, std::string opcodes,
                                  std::optional<std::uint32_t> offset, std::vector<std::uint32_t> cycles,
                                  std::int32_t pairing = 0, std::string section = "text") {
    asm_core::ListingLine out;
    out.function = std::move(function);
    out.line = std::move(line);
    out.opcodes = std::move(opcodes);
    out.offset = offset;
    out.cycles_per_cpu = cycles;
    if (!cycles.empty()) {
        out.cycles = cycles.front();
        out.pairing = pairing;
    }
    out.section = std::move(section);
    return out;
}

// One line outside a function, then a main block holding a label, two instructions and a data
// line. Offsets follow the byte counts: 2 bytes at 0, 2 at 2, 4 at 4 and 7 at 8. The expected
// totals for main come from these numbers, 2 + 4 + 7 = 13 bytes and 10 + 10 = 20 cycles, so a
// changed line changes the block header too.
asm_core::ListingReport sample_report() {
    asm_core::ListingReport report;
    report.primary_cpu = "68000";
    report.cpus = {"68000"};
    report.lines = {
        render_line("", "\tmoveq #1,d0 ; one", "70 01", 0, {4}),
        render_line("main", "main:", "", std::nullopt, {}),
        render_line("main", "\tlsl.w #2,d0", "E5 48", 2, {10}),
        render_line("main", "\tmove.w 2(a0,d1.w),d2", "34 30 10 02", 4, {10}, 4),
        render_line("main", "\tdc.b 1,2,3,4,5,6,7", "01 02 03 04 05 06 07", 8, {}, 0, "data"),
    };
    return report;
}

// The label line of main is replaced by its block header; the data line
// starts a section row; seven bytes show as six and an ellipsis.
TEST(RenderListing, AsciiTableGroupsFunctionsAndSections) {
    // Turning unicode off changes the frame and the pairing arrow, but the middle dot and the
    // ellipsis remain UTF-8, so rows holding them have more bytes than columns. A pairing of 0
    // shows as a dot only where the line has cycles; the data line leaves both cells blank.
    const std::string text = render_listing(sample_report(), {.colour = false, .unicode = false});
    EXPECT_EQ(text,
              "+----------+---------------------+-------+------+----------------------+\n"
              "| addr     | bytes               | 68000 | pair | asm                  |\n"
              "+----------+---------------------+-------+------+----------------------+\n"
              "| 00000000 | 70 01               |     4 |    . | moveq #1,d0 ; one    |\n"
              "+----------+---------------------+-------+------+----------------------+\n"
              "| main                                                   13 B \u00B7 20 cyc |\n"
              "+----------+---------------------+-------+------+----------------------+\n"
              "| 00000002 | E5 48               |    10 |    . | lsl.w #2,d0          |\n"
              "| 00000004 | 34 30 10 02         |    10 |   v4 | move.w 2(a0,d1.w),d2 |\n"
              "+----------+---------------------+-------+------+----------------------+\n"
              "| -- DATA ------------------------------------------------------------ |\n"
              "| 00000008 | 01 02 03 04 05 06 \u2026 |       |      | dc.b 1,2,3,4,5,6,7   |\n"
              "+----------+---------------------+-------+------+----------------------+\n")
        << text;
}

TEST(RenderListing, HeatAndPairingColours) {
    asm_core::ListingReport report;
    report.cpus = {"68000"};
    // 39 and 40 sit on either side of the point where a count starts to be coloured; 120 is well
    // inside the hottest band, whose lower edge is not pinned here.
    report.lines = {
        render_line("", "a", "4E 71", 0, {39}),
        render_line("", "b", "4E 71", 2, {40}),
        render_line("", "c", "4E 71", 4, {120}, 4),
    };
    const std::string text = render_listing(report, {.colour = true, .unicode = true});
    // Padding belongs to the painted text: the count is first widened to the five columns of
    // "68000" and then wrapped in colour codes.
    EXPECT_NE(text.find(paint_styled(true, bold_red, "  120")), std::string::npos) << text;
    EXPECT_NE(text.find(paint_styled(true, TerminalStyle{}.fg(AnsiColor::Yellow), "   40")), std::string::npos);
    // Four blanks, the number and a blank match only if no escape sequence stands between the
    // cell's padding and its border blank, which shows that 39 stays unpainted.
    EXPECT_NE(text.find("    39 "), std::string::npos);
    EXPECT_NE(text.find(paint_styled(true, bold_green, "  \u21934")), std::string::npos) << text;
    EXPECT_EQ(render_listing(report, {.colour = false, .unicode = true}).find('\x1b'), std::string::npos);
}

// Without CPUs there are no cycle columns, yet pair stays. As the line has neither offset nor
// bytes, the heading words alone set the widths of those columns.
TEST(RenderListing, NoCpusStillHasTheFixedColumns) {
    asm_core::ListingReport report;
    report.lines = {render_line("", "x", "", std::nullopt, {})};
    const std::string text = render_listing(report, {.colour = false, .unicode = false});
    EXPECT_TRUE(text.starts_with("+------+-------+------+-----+\n| addr | bytes | pair | asm |\n")) << text;
}

}  // namespace
}  // namespace asm_tool

namespace asm_tool {
namespace {

// The ordinary cells need 37 columns between the outer blanks: 8 + 5 + 5 + 4 + 3, plus 12 for the
// separators. The block header needs 27 + 1 + 11 = 39, so the table has to grow by two.
TEST(RenderListing, LongBlockHeaderWidensTheAsmColumn) {
    asm_core::ListingReport report;
    report.cpus = {"68000"};
    report.lines = {render_line("a_rather_long_function_name", "\tnop", "4E 71", 0, {4})};
    const std::string text = render_listing(report, {.colour = false, .unicode = false});
    // Every framed line has the same width as the header line holding the
    // name, at least one blank and "2 B · 4 cyc".
    std::size_t first_width = std::string::npos;
    // The walk relies on the text ending with a newline: after the last line, end + 1 equals
    // text.size() and the loop stops.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        std::string_view line(text.data() + start, end - start);
        std::size_t width = 0;
        // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so the two-byte
        // middle dot adds one column instead of two.
        for (char c : line) width += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
        if (first_width == std::string::npos) first_width = width;
        EXPECT_EQ(width, first_width) << line;
        start = end + 1;
    }
    EXPECT_NE(text.find("| a_rather_long_function_name 2 B \u00B7 4 cyc |"), std::string::npos) << text;
}

}  // namespace
}  // namespace asm_tool
