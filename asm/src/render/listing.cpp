/*
 * Draws a listing report as one framed text table, in two passes over its lines. The first pass
 * formats every line into plain cells and takes the column widths from them, while the byte and
 * cycle sums are gathered per function. The source column is then widened until each function
 * header fits, which has to happen before any border is drawn. The second pass writes the rows and
 * puts in a section row or function header where the section or function changes. Colour is added
 * only while writing, so escape sequences never count towards a width.
 */
#include "asm/src/render/listing.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "asm-core/src/report/listing.hpp"
#include "asm/src/cli/characters.hpp"
#include "asm/src/render/style.hpp"
#include "asm/src/render/table.hpp"

namespace asm_tool {
namespace {

// Lines without a function share one block under this name. That block gets no summary, and so no
// header row.
constexpr std::string_view listing_top_level = "(top level)";
constexpr TerminalStyle warm_style = TerminalStyle{}.fg(AnsiColor::Yellow);

struct FunctionBlock {
    std::string name;
    std::uint32_t bytes = 0;
    std::vector<std::uint32_t> cycles;
    // Set from a line's `cycles`, not from its per-CPU values; it decides whether the summary
    // names cycles at all.
    bool has_cycles = false;
    std::optional<std::string> summary;  // the header's summary; no header for the top level
};

std::string_view block_name(const asm_core::ListingLine& line) {
    return line.function.empty() ? listing_top_level : std::string_view(line.function);
}

// Counts runs of characters other than blanks, so leading or doubled blanks add nothing: "B8 01
// 00" gives 3. The byte sums in gather_blocks rest on this count, one byte per token.
std::size_t opcode_token_count(std::string_view opcodes) {
    std::size_t count = 0;
    bool in_token = false;
    for (char c : opcodes) {
        if (c == ' ') {
            in_token = false;
        } else if (!in_token) {
            in_token = true;
            ++count;
        }
    }
    return count;
}

// Up to six tokens stay as they are. Eight tokens such as "48 8B 05 10 20 30 40 50" become the
// first six, a blank and the ellipsis, 19 characters in all. The cut assumes two-digit tokens with
// single blanks between them.
std::string bytes_cell(std::string_view opcodes) {
    if (opcode_token_count(opcodes) <= 6) return std::string(opcodes);
    // Six tokens of two digits and their five separators.
    return std::string(opcodes.substr(0, 17)) + " \u2026";
}

bool line_is_bare(const asm_core::ListingLine& line) {
    return !line.offset && !line.cycles && line.opcodes.empty();
}

// Hides flagged lines, and a bare line that only repeats the name its function header already
// shows: "main:" inside function "main" goes, "main: ; entry" stays. Top-level lines have no
// header, so their labels are kept.
bool line_is_hidden(const asm_core::ListingLine& line, std::string_view collapsed) {
    if (line.statement_flag) return true;
    if (!line_is_bare(line) || line.function.empty() || line.function == listing_top_level) return false;
    while (!collapsed.empty() && collapsed.back() == ':') collapsed.remove_suffix(1);
    return collapsed == line.function;
}

// The split of a source cell: the first ";" outside quotes starts the comment.
std::size_t comment_start(std::string_view text) {
    // Holds the quote character that is open, or 0. Only the same character closes it, so `db
    // "it's; ok" ; note` splits at the second semicolon. A quote left open runs to the end, and no
    // comment is found.
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';') {
            return i;
        }
    }
    return text.size();
}

std::string source_cell(const asm_core::ListingLine& line, std::string_view collapsed, std::size_t width,
                        bool colour) {
    if (line_is_bare(line)) return paint_styled(colour, dim_style, pad_to_width(collapsed, width, ColumnAlign::Left));
    const std::size_t split = comment_start(collapsed);
    const std::string_view code = collapsed.substr(0, split);
    const std::string_view comment = collapsed.substr(split);
    // Without a blank, find gives npos; the min turns that into the whole code part, so a lone
    // "ret" is painted in full.
    const std::size_t blank = std::min(code.find(' '), code.size());
    std::string out = paint_styled(colour, bold_cyan, code.substr(0, blank));
    out.append(code.substr(blank));
    out.append(paint_styled(colour, dim_style, comment));
    // Padding is counted on the unpainted text, because the escape sequences already in `out` take
    // no room on the screen.
    const std::size_t count = character_count(collapsed);
    if (count < width) out.append(width - count, ' ');
    return out;
}

// Blocks stand in order of first appearance. A function that is left and entered again adds to its
// first block, so each of its headers shows the same totals.
std::vector<FunctionBlock> gather_blocks(const asm_core::ListingReport& report) {
    const std::size_t sums = std::max<std::size_t>(report.cpus.size(), 1);
    std::vector<FunctionBlock> blocks;
    // The keys view the report's strings or the constant, not the names inside `blocks`, which may
    // move when that vector grows.
    std::unordered_map<std::string_view, std::size_t> index_of;
    for (const asm_core::ListingLine& line : report.lines) {
        const std::string_view name = block_name(line);
        // blocks.size() is the index the new block is about to take, so this must come before the
        // push_back.
        auto [found, inserted] = index_of.try_emplace(name, blocks.size());
        if (inserted) blocks.push_back(FunctionBlock{std::string(name), 0, std::vector<std::uint32_t>(sums, 0), false, {}});
        FunctionBlock& block = blocks[found->second];
        block.bytes += static_cast<std::uint32_t>(opcode_token_count(line.opcodes));
        for (std::size_t i = 0; i < line.cycles_per_cpu.size() && i < sums; ++i) {
            block.cycles[i] += line.cycles_per_cpu[i];
        }
        block.has_cycles = block.has_cycles || line.cycles.has_value();
    }
    // With 12 bytes and sums of 5 and 7 the summary reads "12 B · 5/7 cyc". A block with neither
    // bytes nor cycles gets an empty summary, which still draws a header; only a missing one
    // suppresses it.
    for (FunctionBlock& block : blocks) {
        if (block.name == listing_top_level) continue;
        if (block.has_cycles) {
            std::string summary = format_grouped(block.bytes) + " B \u00B7 ";
            for (std::size_t i = 0; i < block.cycles.size(); ++i) {
                if (i != 0) summary.push_back('/');
                summary.append(format_grouped(block.cycles[i]));
            }
            block.summary = summary + " cyc";
        } else if (block.bytes != 0) {
            block.summary = format_grouped(block.bytes) + " B";
        } else {
            block.summary = std::string();
        }
    }
    return blocks;
}

// What was drawn last, hidden lines not counted. The next border picks its joints by it.
enum class LastDrawn : std::uint8_t { TableHeader, HeaderRow, SectionRow, Line };

}  // namespace

std::string render_listing(const asm_core::ListingReport& report, const ListingRenderOptions& options) {
    const TableBorders& b = table_borders(options.unicode);
    const bool colour = options.colour;
    const std::string_view arrow = options.unicode ? "\u2193" : "v";
    const std::string_view dot = options.unicode ? "\u00B7" : ".";

    std::vector<std::string> headers = {"addr", "bytes"};
    std::vector<ColumnAlign> alignments = {ColumnAlign::Left, ColumnAlign::Left};
    for (const std::string& cpu : report.cpus) {
        headers.push_back(cpu);
        alignments.push_back(ColumnAlign::Right);
    }
    headers.emplace_back("pair");
    alignments.push_back(ColumnAlign::Right);
    headers.emplace_back("asm");
    alignments.push_back(ColumnAlign::Left);
    const std::size_t columns = headers.size();
    const std::size_t first_cpu = 2;
    // CPU columns start after "addr" and "bytes"; the last two columns are found from the end. Two
    // CPUs give six columns, with pair at 4 and asm at 5.
    const std::size_t pair_column = columns - 2;
    const std::size_t asm_column = columns - 1;

    // Plain cells of every line, hidden ones included: they count for widths.
    std::vector<std::vector<std::string>> cells;
    std::vector<std::string> collapsed;
    cells.reserve(report.lines.size());
    collapsed.reserve(report.lines.size());
    std::vector<std::size_t> widths(columns, 0);
    for (std::size_t c = 0; c < columns; ++c) widths[c] = character_count(headers[c]);
    for (const asm_core::ListingLine& line : report.lines) {
        std::vector<std::string> row(columns);
        if (line.offset) row[0] = fmt::format("{:08X}", *line.offset);
        row[1] = bytes_cell(line.opcodes);
        for (std::size_t i = 0; i < report.cpus.size() && i < line.cycles_per_cpu.size(); ++i) {
            row[first_cpu + i] = format_grouped(line.cycles_per_cpu[i]);
        }
        // No pairing leaves the cell blank, zero shows the dot, and another value shows the arrow
        // with the number.
        if (line.pairing) row[pair_column] = *line.pairing != 0 ? fmt::format("{}{}", arrow, *line.pairing) : std::string(dot);
        collapsed.push_back(asm_core::collapse_blanks(line.line));
        row[asm_column] = collapsed.back();
        for (std::size_t c = 0; c < columns; ++c) widths[c] = std::max(widths[c], character_count(row[c]));
        cells.push_back(std::move(row));
    }

    const std::vector<FunctionBlock> blocks = gather_blocks(report);
    std::unordered_map<std::string_view, const FunctionBlock*> block_of;
    for (const FunctionBlock& block : blocks) block_of.emplace(block.name, &block);
    // Characters between the outer bars: each column with a blank on both sides, plus the bars
    // between columns. Widths 8, 17, 4 and 20 give 49 + 8 + 3 = 60. Widths are read at each call,
    // so growth in the loop below is seen.
    auto inner_width = [&] {
        std::size_t inner = columns - 1;
        for (std::size_t width : widths) inner += width + 2;
        return inner;
    };
    // A header needs its name, at least one blank and its summary, within the inner width less a
    // blank at each end. If 70 are needed and the inner width is 60, the source column grows by 70
    // - 58 = 12.
    for (const FunctionBlock& block : blocks) {
        if (!block.summary) continue;
        const std::size_t needed = character_count(block.name) + 1 + character_count(*block.summary);
        const std::size_t room = inner_width() - 2;
        if (needed > room) widths[asm_column] += needed - room;
    }
    const std::size_t inner = inner_width();

    std::string out;
    out.append(border_line(b.top_left, b.top_joint, b.top_right, b.fill, widths)).push_back('\n');
    out.append(table_line(headers, alignments, widths, b.bar, colour)).push_back('\n');

    auto separator = [&](LastDrawn last) {
        const std::string_view joint = last == LastDrawn::HeaderRow ? b.fill : b.bottom_joint;
        out.append(border_line(b.middle_left, joint, b.middle_right, b.fill, widths)).push_back('\n');
    };
    // The fill can be a box-drawing glyph of several bytes, so it is appended as text rather than
    // repeated as a char.
    auto repeat_fill = [&](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text.append(b.fill);
        return text;
    };

    LastDrawn last = LastDrawn::TableHeader;
    std::optional<std::string_view> section;
    std::optional<std::string_view> previous_function;
    for (std::size_t index = 0; index < report.lines.size(); ++index) {
        const asm_core::ListingLine& line = report.lines[index];
        // The first line only sets the section, so a listing that stays in one section shows no
        // section row.
        if (!section) {
            section = line.section;
        } else if (*section != line.section) {
            section = line.section;
            separator(last);
            std::string upper(line.section);
            for (char& c : upper) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
            // With an inner width of 60, ".TEXT" uses 2 + 2 + 5 = 9 characters, and 49 fills
            // complete the 58 between the two outer blanks.
            const std::size_t lead = inner >= 4 ? 2 : (inner > 2 ? inner - 2 : 0);
            std::string text = repeat_fill(lead) + " " + upper + " ";
            const std::size_t used = lead + 2 + character_count(upper);
            if (inner >= 2 && used < inner - 2) text.append(repeat_fill(inner - 2 - used));
            out.append(b.bar).append(" ").append(paint_styled(colour, bold_magenta, text)).append(" ");
            out.append(b.bar).push_back('\n');
            last = LastDrawn::SectionRow;
        }
        const std::string_view function = block_name(line);
        if (!previous_function || *previous_function != function) {
            // The lookup cannot miss: gather_blocks made a block for every line through the same
            // block_name.
            const FunctionBlock* block = block_of.at(function);
            if (block->summary) {
                separator(last);
                const std::string& summary = *block->summary;
                const std::size_t used = character_count(block->name) + character_count(summary);
                const std::size_t gap = inner >= 2 + used + 1 ? inner - 2 - used : 1;
                out.append(b.bar).append(" ").append(paint_styled(colour, bold_cyan, block->name));
                out.append(gap, ' ').append(paint_styled(colour, dim_style, summary)).append(" ");
                out.append(b.bar).push_back('\n');
                last = LastDrawn::HeaderRow;
            }
        }
        // Updated before the hidden check, or the line after a hidden label would draw the same
        // header again.
        previous_function = function;
        if (line_is_hidden(line, collapsed[index])) continue;
        // The border under a header waits for the first visible line. Columns run on below the
        // titles but only begin below a function header, hence the different joints.
        if (last == LastDrawn::TableHeader || last == LastDrawn::HeaderRow) {
            const std::string_view joint = last == LastDrawn::HeaderRow ? b.top_joint : b.middle_joint;
            out.append(border_line(b.middle_left, joint, b.middle_right, b.fill, widths)).push_back('\n');
        }
        const std::vector<std::string>& row = cells[index];
        out.append(b.bar);
        for (std::size_t c = 0; c < columns; ++c) {
            out.push_back(' ');
            if (c == asm_column) {
                out.append(source_cell(line, collapsed[index], widths[c], colour));
            } else {
                const std::string padded = pad_to_width(row[c], widths[c], alignments[c]);
                // Only the first CPU column is marked: 40 to 99 cycles warm, 100 and more red.
                // Without CPUs, index 2 is the pair column, which the second test keeps out.
                if (c == first_cpu && c < pair_column && line.cycles && *line.cycles >= 40) {
                    out.append(paint_styled(colour, *line.cycles >= 100 ? bold_red : warm_style, padded));
                } else if (c == pair_column && line.pairing && *line.pairing != 0) {
                    out.append(paint_styled(colour, bold_green, padded));
                } else {
                    out.append(padded);
                }
            }
            out.push_back(' ');
            out.append(b.bar);
        }
        out.push_back('\n');
        last = LastDrawn::Line;
    }
    out.append(border_line(b.bottom_left, b.bottom_joint, b.bottom_right, b.fill, widths)).push_back('\n');
    return out;
}

}  // namespace asm_tool
