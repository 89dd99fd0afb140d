#pragma once

// Bordered terminal tables: column widths by character count, Unicode or
// ASCII borders, header cells painted bold cyan when colour is on. Cells are
// padded, never cut.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace asm_core {
struct BuildSummary;
}

namespace asm_tool {

struct UiSettings;

enum class ColumnAlign : std::uint8_t { Left = 0, Right = 1 };

struct TextTable {
    std::vector<std::string> headers;
    std::vector<ColumnAlign> alignments;  // a column without an entry is left-aligned
    std::vector<std::vector<std::string>> rows;
    std::optional<std::vector<std::string>> footer;
};

// The characters of one border style.
struct TableBorders {
    std::string_view fill;
    std::string_view bar;
    std::string_view top_left, top_joint, top_right;
    std::string_view middle_left, middle_joint, middle_right;
    std::string_view bottom_left, bottom_joint, bottom_right;
};

const TableBorders& table_borders(bool unicode) noexcept;

// Spaces added on the right (left alignment) or the left (right alignment)
// up to `width` characters; a longer text is returned whole.
std::string pad_to_width(std::string_view text, std::size_t width, ColumnAlign align);

// left, then per column `fill` repeated width + 2 times followed by `joint`,
// the last column followed by `right`. No line end.
std::string border_line(std::string_view left, std::string_view joint, std::string_view right,
                        std::string_view fill, std::span<const std::size_t> widths);

// "│ cell │ cell │" with the cells padded (and painted bold cyan when
// `colour`, padding inside the paint). No line end.
std::string table_line(std::span<const std::string> cells, std::span<const ColumnAlign> alignments,
                       std::span<const std::size_t> widths, std::string_view bar, bool colour);
// The same, never painted.
std::string table_row_line(std::span<const std::string> row,
                           std::span<const ColumnAlign> alignments,
                           std::span<const std::size_t> widths, std::string_view bar);

// The whole table; every line ends with "\n".
std::string render_table(const TextTable& table, bool unicode, bool colour);

// The sizes table, an empty line, then render_function_table.
std::string render_summary_table(const asm_core::BuildSummary& summary, bool with_functions,
                                 const UiSettings& settings);
// The per-function cycle table when asked for and there are functions,
// else the one-row table of per-CPU totals.
std::string render_function_table(const asm_core::BuildSummary& summary, bool with_functions,
                                  const UiSettings& settings);

// Decimal with a comma between groups of three digits: 1234567 is "1,234,567".
std::string format_grouped(std::uint32_t value);

}  // namespace asm_tool
