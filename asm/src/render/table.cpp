/*
 * Lays out bordered text tables and builds the size and cycle tables of a build summary on top of
 * them. The builders fill a TextTable with cells that are already formatted; render_table then
 * measures headers, rows and footer to get one width per header and hands the same widths to each
 * border and cell line, which keeps the bars aligned. Measuring has to finish before the first
 * line is drawn, because a late row or the footer may hold the widest cell. The header count fixes
 * the number of columns, so surplus cells are neither measured nor printed.
 */
#include "asm/src/render/table.hpp"

#include <algorithm>

#include "asm-core/src/report/summary.hpp"
#include "asm/src/cli/characters.hpp"
#include "asm/src/driver/ui_settings.hpp"
#include "asm/src/json_report.hpp"
#include "asm/src/render/style.hpp"

namespace asm_tool {
namespace {

constexpr TableBorders kUnicodeBorders{
    .fill = "\u2500",
    .bar = "\u2502",
    .top_left = "\u250C",
    .top_joint = "\u252C",
    .top_right = "\u2510",
    .middle_left = "\u251C",
    .middle_joint = "\u253C",
    .middle_right = "\u2524",
    .bottom_left = "\u2514",
    .bottom_joint = "\u2534",
    .bottom_right = "\u2518",
};

// Every piece here is one character wide, as in the Unicode set, so the width arithmetic in
// border_line serves both styles unchanged.
constexpr TableBorders kAsciiBorders{
    .fill = "-",
    .bar = "|",
    .top_left = "+",
    .top_joint = "+",
    .top_right = "+",
    .middle_left = "+",
    .middle_joint = "+",
    .middle_right = "+",
    .bottom_left = "+",
    .bottom_joint = "+",
    .bottom_right = "+",
};

ColumnAlign align_of(std::span<const ColumnAlign> alignments, std::size_t column) {
    return column < alignments.size() ? alignments[column] : ColumnAlign::Left;
}

// Draws the opening bar, then each cell as space, padded text, space, bar. The loop stops at the
// shorter of cells and widths: a short row ends early with fewer bars, and surplus cells are
// dropped.
std::string framed_line(std::span<const std::string> cells, std::span<const ColumnAlign> alignments,
                        std::span<const std::size_t> widths, std::string_view bar, bool paint) {
    std::string line(bar);
    for (std::size_t column = 0; column < cells.size() && column < widths.size(); ++column) {
        const std::string padded =
            pad_to_width(cells[column], widths[column], align_of(alignments, column));
        line.push_back(' ');
        // Padding comes before painting, so the width is counted on the cell text alone and the
        // paint covers the padding too.
        line.append(paint ? paint_styled(true, bold_cyan, padded) : padded);
        line.push_back(' ');
        line.append(bar);
    }
    return line;
}

// Only ever raises a width, so the order of calls does not matter: "bytes" sets a column to 5, and
// a later "1,234,567" raises it to 9.
void widen(std::vector<std::size_t>& widths, std::span<const std::string> cells) {
    for (std::size_t column = 0; column < cells.size() && column < widths.size(); ++column) {
        widths[column] = std::max(widths[column], character_count(cells[column]));
    }
}

}  // namespace

// The reference is to a constant with static storage, so callers may keep it for as long as they
// like.
const TableBorders& table_borders(bool unicode) noexcept {
    return unicode ? kUnicodeBorders : kAsciiBorders;
}

std::string pad_to_width(std::string_view text, std::size_t width, ColumnAlign align) {
    const std::size_t count = character_count(text);
    if (count >= width) return std::string(text);
    std::string out;
    // The reservation mixes units on purpose: text.size() counts bytes, while the difference
    // counts missing characters, each filled by a one-byte space. For "1,234" at width 7 that is 5
    // + 2 bytes.
    out.reserve(text.size() + (width - count));
    if (align == ColumnAlign::Right) out.append(width - count, ' ');
    out.append(text);
    if (align == ColumnAlign::Left) out.append(width - count, ' ');
    return out;
}

std::string border_line(std::string_view left, std::string_view joint, std::string_view right,
                        std::string_view fill, std::span<const std::size_t> widths) {
    std::string line(left);
    for (std::size_t column = 0; column < widths.size(); ++column) {
        // The extra 2 covers the spaces framed_line puts on both sides of a cell. Widths {4, 5}
        // give runs of 6 and 7 fills. Counting repeats rather than bytes keeps this right for
        // fills of several bytes.
        for (std::size_t i = 0; i < widths[column] + 2; ++i) line.append(fill);
        line.append(column + 1 == widths.size() ? right : joint);
    }
    // Without columns the loop never reaches the closing piece, so it is added here and the line
    // is just left and right.
    if (widths.empty()) line.append(right);
    return line;
}

std::string table_line(std::span<const std::string> cells, std::span<const ColumnAlign> alignments,
                       std::span<const std::size_t> widths, std::string_view bar, bool colour) {
    return framed_line(cells, alignments, widths, bar, colour);
}

std::string table_row_line(std::span<const std::string> row,
                           std::span<const ColumnAlign> alignments,
                           std::span<const std::size_t> widths, std::string_view bar) {
    return framed_line(row, alignments, widths, bar, false);
}

std::string render_table(const TextTable& table, bool unicode, bool colour) {
    const TableBorders& b = table_borders(unicode);
    // One entry per header, starting at zero; widen never adds entries, so the headers alone
    // decide how many columns exist.
    std::vector<std::size_t> widths(table.headers.size(), 0);
    widen(widths, table.headers);
    for (const auto& row : table.rows) widen(widths, row);
    if (table.footer) widen(widths, *table.footer);

    std::string out;
    out.append(border_line(b.top_left, b.top_joint, b.top_right, b.fill, widths)).push_back('\n');
    out.append(table_line(table.headers, table.alignments, widths, b.bar, colour)).push_back('\n');
    // Kept in a variable because the same rule is drawn under the headers and again above the
    // footer when there is one.
    const std::string middle =
        border_line(b.middle_left, b.middle_joint, b.middle_right, b.fill, widths);
    out.append(middle).push_back('\n');
    for (const auto& row : table.rows) {
        out.append(table_row_line(row, table.alignments, widths, b.bar)).push_back('\n');
    }
    if (table.footer) {
        out.append(middle).push_back('\n');
        out.append(table_row_line(*table.footer, table.alignments, widths, b.bar)).push_back('\n');
    }
    out.append(border_line(b.bottom_left, b.bottom_joint, b.bottom_right, b.fill, widths))
        .push_back('\n');
    return out;
}

std::string render_summary_table(const asm_core::BuildSummary& summary, bool with_functions,
                                 const UiSettings& settings) {
    TextTable sizes;
    sizes.alignments = {ColumnAlign::Left, ColumnAlign::Right};
    // Captures sizes by reference, so each call appends directly to the table being built, and the
    // rows appear in call order.
    auto row = [&](std::string_view name, std::uint32_t value) {
        sizes.rows.push_back({std::string(name), format_grouped(value)});
    };
    // A summary with executable data also lists sym and reloc and closes with the stored binary
    // size; otherwise the footer is computed by section_total from the summary.
    if (summary.executable) {
        sizes.headers = {"item", "bytes"};
        row("text", summary.text);
        row("data", summary.data);
        row("bss", summary.bss);
        row("sym", summary.executable->sym);
        row("reloc", summary.executable->reloc);
        sizes.footer =
            std::vector<std::string>{"binary", format_grouped(summary.executable->binary)};
    } else {
        sizes.headers = {"section", "bytes"};
        row("text", summary.text);
        row("data", summary.data);
        row("bss", summary.bss);
        sizes.footer =
            std::vector<std::string>{"total", format_grouped(asm_core::section_total(summary))};
    }
    std::string out = render_table(sizes, settings.unicode, settings.colour);
    out.push_back('\n');
    out.append(render_function_table(summary, with_functions, settings));
    return out;
}

std::string render_function_table(const asm_core::BuildSummary& summary, bool with_functions,
                                  const UiSettings& settings) {
    TextTable table;
    std::vector<std::string> cpu_names;
    for (const auto cpu : summary.cpus) {
        cpu_names.emplace_back(m68k::cpu_kind_name(cpu));
    }
    // Loops over the CPU names, not the cycle values, so each row gets exactly one cell per CPU
    // column. With two CPUs and cycles {20} the cells are "20" and "0"; values beyond the CPU list
    // are ignored.
    auto cycles_cells = [&](std::vector<std::string>& cells,
                            const std::vector<std::uint32_t>& cycles) {
        for (std::size_t i = 0; i < cpu_names.size(); ++i) {
            cells.push_back(format_grouped(i < cycles.size() ? cycles[i] : 0));
        }
    };

    if (with_functions && !summary.functions.empty()) {
        table.headers = {"function", "bytes"};
        table.headers.insert(table.headers.end(), cpu_names.begin(), cpu_names.end());
        // Must follow the insertion of the CPU names, since the header count sizes the list. Every
        // column is made right-aligned first, then the name column is set back to left.
        table.alignments.assign(table.headers.size(), ColumnAlign::Right);
        table.alignments[0] = ColumnAlign::Left;
        std::uint32_t total_bytes = 0;
        for (const asm_core::FunctionCycles& function : summary.functions) {
            std::vector<std::string> cells{function.name, format_grouped(function.bytes)};
            cycles_cells(cells, function.cycles);
            table.rows.push_back(std::move(cells));
            total_bytes += function.bytes;
        }
        std::vector<std::string> footer{"total", format_grouped(total_bytes)};
        // The byte total is summed from the listed functions, but the cycle totals come from the
        // summary itself and are not added up from the rows.
        cycles_cells(footer, summary.total_cycles);
        table.footer = std::move(footer);
    } else {
        table.headers = {""};
        table.headers.insert(table.headers.end(), cpu_names.begin(), cpu_names.end());
        table.alignments.assign(table.headers.size(), ColumnAlign::Right);
        table.alignments[0] = ColumnAlign::Left;
        std::vector<std::string> cells{"cycles"};
        cycles_cells(cells, summary.total_cycles);
        table.rows.push_back(std::move(cells));
    }
    return render_table(table, settings.unicode, settings.colour);
}

std::string format_grouped(std::uint32_t value) { return asm_core::group_thousands(value); }

}  // namespace asm_tool
