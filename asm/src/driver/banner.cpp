/*
 * Builds the driver's introductory texts and hands them back as strings or lines; printing is left
 * to the caller. The version texts and the masthead all take tool_name and tool_version, so a
 * change to either reaches every one of them. The warning list is read from the core's category
 * table, so a category added there appears without a change here.
 */
#include "asm/src/driver/banner.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "asm-core/src/util/diagnostics.hpp"
#include "asm/src/json_report.hpp"
#include "asm/src/render/style.hpp"
#include "asm/src/render/table.hpp"

namespace asm_tool {

std::string short_version_text() { return fmt::format("{} {}", tool_name, tool_version); }

std::string long_version_line() {
    return fmt::format(
        "{} {} - 680x0 & DSP 56k assembler, linker and toolchain - (c) 2026 Quillmoor", tool_name,
        tool_version);
}

std::string print_banner(const UiSettings& settings) {
    const bool colour = settings.colour;
    std::string out = "\n";
    if (settings.unicode) {
        out += "  " +
               paint_styled(colour, bold_magenta, "\u2588  \u2588 \u2580\u2580\u2580\u2588") + "\n";
        // The three glyph rows are each nine columns wide, counting the space that ends this one;
        // that keeps the texts of this row and the next aligned.
        out += "  " +
               paint_styled(colour, bold_magenta, "\u2580\u2584\u2584\u2580  \u2584\u2580 ") +
               "   " + paint_styled(colour, bold_cyan, "QUILLMOOR") + "\n";
        out += "  " +
               paint_styled(colour, bold_magenta, " \u2580\u2580  \u2588\u2584\u2584\u2584") +
               "   " +
               paint_styled(
                   colour, dim_style,
                   fmt::format("{} {} \u00B7 680x0 & DSP 56k assembler", tool_name, tool_version)) +
               "\n";
    } else {
        out += "  == " + paint_styled(colour, bold_cyan, "QUILLMOOR") + " ==\n";
        out += "  " +
               paint_styled(
                   colour, dim_style,
                   fmt::format("{} {} - 680x0 & DSP 56k assembler", tool_name, tool_version)) +
               "\n";
    }
    out += "\n";
    return out;
}

std::vector<std::string> warning_category_lines() {
    std::vector<const asm_core::WarningCategoryInfo*> rows;
    for (const asm_core::WarningCategoryInfo& info : asm_core::warning_category_table()) {
        rows.push_back(&info);
    }
    // Sorts pointers by name, so the core's table keeps its own order.
    std::ranges::sort(rows, {}, &asm_core::WarningCategoryInfo::name);

    std::vector<std::string> lines{
        "Warning categories (use with -W<cat>, -Wno-<cat>, -Werror=<cat>):",
        "Base verbosity: --warn-level=0 (silent) .. 3 (strict); default 1 (regular).",
    };
    for (const asm_core::WarningCategoryInfo* info : rows) {
        // Two spaces, 18 columns and one space put the description after 21 columns; the extra
        // space keeps a gap when a name fills all 18.
        lines.push_back("  " + pad_to_width(info->name, 18, ColumnAlign::Left) + " " +
                        std::string(info->description));
    }
    return lines;
}

}  // namespace asm_tool
