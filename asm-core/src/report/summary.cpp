/*
 * Adds up code bytes and cycles per function and renders the result as text tables or as JSON.
 * `build_summary` gathers rows in a map while a separate list remembers the order in which names
 * appeared, then takes the entries out in that order and drops the empty ones. Both renderers read
 * only the finished summary. The text form runs each table through a measuring pass before any row
 * is padded, and both forms add further sizes when the summary has its `executable` part.
 */
#include "asm-core/src/report/summary.hpp"

#include <algorithm>

namespace asm_core {

// A comma goes before a digit when the number of digits left, that one included, is a multiple of
// three. For 1234567 this happens with six and with three digits left, giving 1,234,567. The test
// for the first position keeps 123 from becoming ",123".
std::string group_thousands(std::uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

}  // namespace asm_core

namespace asm_core {

namespace {

// The same wording as in the listing, so code outside any function carries one name in both
// outputs.
constexpr std::string_view summary_top_level = "(top level)";

// Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. The table rules
// depend on this, as each of their characters takes three bytes.
std::size_t summary_character_count(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) ++count;
    }
    return count;
}

// Escapes the quote, the backslash and control bytes; everything else, multi-byte UTF-8 included,
// is copied as it is. The caller writes the surrounding quotes.
void append_json_escaped(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    for (char c : text) {
        // Unsigned, because with a signed `char` the bytes from 0x80 up would be negative and
        // would pass the control-byte test below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20) {
            out.append("\\u00");
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
        } else {
            out.push_back(c);
        }
    }
}

// Values appear as plain decimal numbers, and an empty list gives [].
template <typename Values>
void append_json_numbers(std::string& out, const Values& values) {
    out.push_back('[');
    bool first = true;
    for (auto value : values) {
        if (!first) out.push_back(',');
        first = false;
        out.append(std::to_string(value));
    }
    out.push_back(']');
}

}  // namespace

// Removes the entry whether or not it is reported, so a second call with the same name finds
// nothing. An entry is dropped only when its bytes and all its cycles are zero: a function that
// holds just data has bytes but no cycles, and stays.
std::optional<FunctionCycles> take_nonzero_cycle_row(CycleAccumulatorMap& map,
                                                     const std::string& name) {
    const auto found = map.find(name);
    if (found == map.end()) return std::nullopt;
    // The contents are moved out first because erasing the entry destroys them.
    CycleAccumulator accumulator = std::move(found->second);
    map.erase(found);
    bool any_cycles = false;
    for (std::uint32_t count : accumulator.cycles) any_cycles = any_cycles || count != 0;
    if (accumulator.bytes == 0 && !any_cycles) return std::nullopt;
    return FunctionCycles{name, accumulator.bytes, std::move(accumulator.cycles)};
}

// Each map entry gets one count per CPU when it is created, and the later loops rely on that
// length. The three section sizes are passed through as given and are not checked against the
// rows' bytes.
BuildSummary build_summary(std::span<const CycleRow> rows, std::uint32_t text, std::uint32_t data,
                           std::uint32_t bss, std::span<const m68k::CpuKind> cpus) {
    CycleAccumulatorMap accumulators;
    // Keeps the order of first appearance, which decides the order of functions in the output; the
    // map is used only for lookup.
    std::vector<std::string> names;
    for (const CycleRow& row : rows) {
        std::string name = row.scope.empty() ? std::string(summary_top_level) : row.scope;
        auto found = accumulators.find(name);
        if (found == accumulators.end()) {
            // The name is copied into the list here, before it is moved into the map below.
            names.push_back(name);
            found = accumulators
                        .emplace(std::move(name),
                                 CycleAccumulator{0, std::vector<std::uint32_t>(cpus.size(), 0)})
                        .first;
        }
        CycleAccumulator& accumulator = found->second;
        accumulator.bytes += static_cast<std::uint32_t>(row.bytes.size());
        // Rows without cycles still add their bytes above; here they simply add nothing.
        const std::size_t n = std::min(row.cycles.size(), cpus.size());
        for (std::size_t i = 0; i < n; ++i) accumulator.cycles[i] += row.cycles[i];
    }

    BuildSummary summary;
    summary.text = text;
    summary.data = data;
    summary.bss = bss;
    summary.cpus.assign(cpus.begin(), cpus.end());
    summary.total_cycles.assign(cpus.size(), 0);
    // The overall totals are summed from the rows that are kept. Nothing is lost by that, since a
    // dropped row has only zero cycles.
    for (const std::string& name : names) {
        std::optional<FunctionCycles> row = take_nonzero_cycle_row(accumulators, name);
        if (!row) continue;
        for (std::size_t i = 0; i < row->cycles.size(); ++i) summary.total_cycles[i] += row->cycles[i];
        summary.functions.push_back(std::move(*row));
    }
    return summary;
}

std::vector<std::string> cpu_name_list(std::span<const m68k::CpuKind> cpus) {
    std::vector<std::string> names;
    names.reserve(cpus.size());
    for (m68k::CpuKind cpu : cpus) names.emplace_back(m68k::cpu_kind_name(cpu));
    return names;
}

// Cells are indented by two blanks and parted by two. A cell beyond the known widths or alignments
// is written unpadded, as if left-aligned. Trailing blanks are removed at the end, so padding in
// the last column never shows.
std::string render_text_row(std::span<const std::string> cells, const TextTableLayout& layout) {
    std::string out = "  ";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i != 0) out.append("  ");
        const std::size_t width = i < layout.widths.size() ? layout.widths[i] : 0;
        const std::size_t count = summary_character_count(cells[i]);
        const std::size_t pad = count < width ? width - count : 0;
        const bool right = i < layout.alignments.size() && layout.alignments[i] == TextAlign::Right;
        if (right) out.append(pad, ' ');
        out.append(cells[i]);
        if (!right) out.append(pad, ' ');
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out.push_back('\n');
    return out;
}

// The headers fix the number of measured columns. Headers, rows and footer all have to be measured
// before the first line is written, because a wide footer also widens the header line. Without a
// footer the second rule is left out too.
std::string render_text_table(std::span<const std::string> headers,
                              std::span<const TextAlign> alignments,
                              std::span<const std::vector<std::string>> rows,
                              const std::optional<std::vector<std::string>>& footer) {
    TextTableLayout layout;
    layout.alignments.assign(alignments.begin(), alignments.end());
    layout.widths.assign(headers.size(), 0);
    auto widen = [&](std::span<const std::string> cells) {
        // Cells beyond the last header have no column to widen and are skipped.
        for (std::size_t i = 0; i < cells.size() && i < layout.widths.size(); ++i) {
            layout.widths[i] = std::max(layout.widths[i], summary_character_count(cells[i]));
        }
    };
    widen(headers);
    for (const auto& row : rows) widen(row);
    if (footer) widen(*footer);

    std::vector<std::string> rule;
    rule.reserve(layout.widths.size());
    for (std::size_t width : layout.widths) {
        std::string cell;
        // The rule character takes several bytes in UTF-8, so it is appended as a string once per
        // column position. Each rule cell then counts exactly as wide as its column and gets no
        // padding.
        for (std::size_t i = 0; i < width; ++i) cell.append("\u2500");
        rule.push_back(std::move(cell));
    }
    std::string out = render_text_row(headers, layout);
    out.append(render_text_row(rule, layout));
    for (const auto& row : rows) out.append(render_text_row(row, layout));
    if (footer) {
        out.append(render_text_row(rule, layout));
        out.append(render_text_row(*footer, layout));
    }
    return out;
}

// Writes the title, a size table and then one cycle table. Which cycle table appears depends on
// `with_functions` and on whether any function was kept.
std::string summary_text(const BuildSummary& summary, std::string_view title, bool with_functions) {
    std::string out(title);
    out.append("\n\n");
    const std::vector<TextAlign> two_columns = {TextAlign::Left, TextAlign::Right};
    std::vector<std::vector<std::string>> size_rows = {
        {"text", group_thousands(summary.text)},
        {"data", group_thousands(summary.data)},
        {"bss", group_thousands(summary.bss)},
    };
    // With an executable, the table gains its symbol and relocation sizes and closes with its
    // binary size, taken from the summary as stored. Otherwise it closes with the total of the
    // sections.
    if (summary.executable) {
        size_rows.push_back({"sym", group_thousands(summary.executable->sym)});
        size_rows.push_back({"reloc", group_thousands(summary.executable->reloc)});
        const std::vector<std::string> headers = {"item", "bytes"};
        out.append(render_text_table(headers, two_columns, size_rows,
                                     std::vector<std::string>{"binary", group_thousands(summary.executable->binary)}));
    } else {
        const std::vector<std::string> headers = {"section", "bytes"};
        out.append(render_text_table(headers, two_columns, size_rows,
                                     std::vector<std::string>{"total", group_thousands(section_total(summary))}));
    }
    out.push_back('\n');

    // When functions are not wanted, or none were kept, the shorter table of totals per CPU is
    // written instead, so the cycle totals appear either way.
    if (with_functions && !summary.functions.empty()) {
        std::vector<std::string> headers = {"function", "bytes"};
        std::vector<TextAlign> alignments = {TextAlign::Left, TextAlign::Right};
        for (m68k::CpuKind cpu : summary.cpus) {
            headers.emplace_back(m68k::cpu_kind_name(cpu));
            alignments.push_back(TextAlign::Right);
        }
        std::vector<std::vector<std::string>> rows;
        // Counts the bytes of the listed functions only, so it need not equal the section sizes in
        // the table above.
        std::uint32_t total_bytes = 0;
        for (const FunctionCycles& function : summary.functions) {
            std::vector<std::string> row = {function.name, group_thousands(function.bytes)};
            for (std::size_t i = 0; i < summary.cpus.size(); ++i) {
                // A function with too few counts shows 0, which keeps its cells in step with the
                // headers.
                row.push_back(group_thousands(i < function.cycles.size() ? function.cycles[i] : 0));
            }
            total_bytes += function.bytes;
            rows.push_back(std::move(row));
        }
        std::vector<std::string> footer = {"total", group_thousands(total_bytes)};
        for (std::size_t i = 0; i < summary.cpus.size(); ++i) {
            footer.push_back(group_thousands(i < summary.total_cycles.size() ? summary.total_cycles[i] : 0));
        }
        out.append(render_text_table(headers, alignments, rows, footer));
    } else {
        const std::vector<std::string> headers = {"cpu", "cycles"};
        std::vector<std::vector<std::string>> rows;
        // The shorter of the two lists sets the number of rows, so a summary whose lists differ in
        // length is never read past its end.
        const std::size_t n = std::min(summary.cpus.size(), summary.total_cycles.size());
        for (std::size_t i = 0; i < n; ++i) {
            rows.push_back({std::string(m68k::cpu_kind_name(summary.cpus[i])),
                            group_thousands(summary.total_cycles[i])});
        }
        out.append(render_text_table(headers, two_columns, rows, std::nullopt));
    }
    return out;
}

// Builds one line of JSON by hand, with fixed key order. Numbers are written without thousands
// separators, since a comma inside a number would break the JSON.
std::string summary_json_text(const BuildSummary& summary) {
    std::string out = "{\"sizes\":{";
    out.append("\"text\":" + std::to_string(summary.text));
    out.append(",\"data\":" + std::to_string(summary.data));
    out.append(",\"bss\":" + std::to_string(summary.bss));
    out.append(",\"total\":" + std::to_string(section_total(summary)));
    // Without an executable these three keys are left out altogether and are not written as null,
    // so a reader has to treat them as optional.
    if (summary.executable) {
        out.append(",\"sym\":" + std::to_string(summary.executable->sym));
        out.append(",\"reloc\":" + std::to_string(summary.executable->reloc));
        out.append(",\"binary\":" + std::to_string(summary.executable->binary));
    }
    out.append("},\"cpus\":[");
    for (std::size_t i = 0; i < summary.cpus.size(); ++i) {
        if (i != 0) out.push_back(',');
        out.push_back('"');
        out.append(m68k::cpu_kind_name(summary.cpus[i]));
        out.push_back('"');
    }
    out.append("],\"total_cycles\":");
    // The counts here and in each function's "cycles" follow the order of the "cpus" list;
    // position is the only link between a count and its CPU.
    append_json_numbers(out, summary.total_cycles);
    out.append(",\"functions\":[");
    for (std::size_t i = 0; i < summary.functions.size(); ++i) {
        const FunctionCycles& function = summary.functions[i];
        if (i != 0) out.push_back(',');
        out.append("{\"name\":\"");
        // Function names come from the rows' scopes, so they are escaped before they go between
        // the quotes.
        append_json_escaped(out, function.name);
        out.append("\",\"bytes\":" + std::to_string(function.bytes) + ",\"cycles\":");
        append_json_numbers(out, function.cycles);
        out.push_back('}');
    }
    out.append("]}");
    return out;
}

}  // namespace asm_core
