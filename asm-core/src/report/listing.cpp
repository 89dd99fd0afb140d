/*
 * Turns captured cycle rows into a column-aligned text listing, a structured report and a
 * tab-separated snapshot. The text listing is made in two passes: the rows are first turned into
 * texts while the column widths grow to fit them, then everything is written with the final
 * widths. The summary and the snapshot share one grouping step that adds up cycles per function;
 * the first keeps source order and the second sorts by name. Source text is looked up through the
 * byte offset each row carries.
 */
#include "asm-core/src/report/listing.hpp"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "atari-text/src/utf8.hpp"
#include "host/src/whitespace.hpp"

namespace asm_core {

namespace {

// Stands in for the empty scope of rows outside any function, in both the summary and the
// snapshot.
constexpr std::string_view top_level_name = "(top level)";

// Counts UTF-8 characters by skipping continuation bytes. Byte counts would misalign columns,
// because the dash and the ellipsis used here take three bytes each but one column.
std::size_t listing_character_count(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        if (!atari_text::utf8::is_continuation(static_cast<std::uint8_t>(c))) ++count;
    }
    return count;
}

void append_listing_padded(std::string& out, std::string_view text, std::size_t width, bool right) {
    const std::size_t count = listing_character_count(text);
    // The comparison comes first because the unsigned subtraction would wrap for a text wider than
    // its column; such a text is written whole, without padding.
    const std::size_t pad = count < width ? width - count : 0;
    if (right) out.append(pad, ' ');
    out.append(text);
    if (!right) out.append(pad, ' ');
}

std::vector<std::string> cpu_display_names(std::span<const m68k::CpuKind> cpus) {
    std::vector<std::string> names;
    names.reserve(cpus.size());
    for (m68k::CpuKind cpu : cpus) names.emplace_back(m68k::cpu_kind_name(cpu));
    return names;
}

// An empty CPU list falls back to the 68000, so the listing title and the report have a name to
// show.
std::string_view primary_cpu_name(std::span<const m68k::CpuKind> cpus) {
    return cpus.empty() ? m68k::cpu_kind_name(m68k::CpuKind::M68000) : m68k::cpu_kind_name(cpus.front());
}

// The text listing and the report both use this test, so they agree on which rows show an address.
bool row_has_position(const CycleRow& row) { return !row.bytes.empty() || !row.cycles.empty(); }

// The five texts of one listing row.
struct ListingRowTexts {
    std::string addr;
    std::string cyc;
    std::string pair;
    std::string opcodes;
    std::string source;
};

// Cells that do not apply stay empty: a row without bytes or cycles gets only its source text, and
// a row with bytes but no cycles gets no cost and no pairing mark.
ListingRowTexts listing_row_texts(const CycleRow& row, std::string_view source) {
    ListingRowTexts texts;
    if (row_has_position(row)) texts.addr = fmt::format("{:08X}", row.address);
    // With an effective cost of 2 and a saving of 4, the columns show 6 and -4. The sum is made in
    // 64 bits so that it cannot wrap. A dash marks a row that has cycles but no saving.
    if (!row.cycles.empty()) {
        // The cost before the pairing saving; the pair column shows the saving.
        texts.cyc = std::to_string(static_cast<std::uint64_t>(row.cycles.front()) + row.pair_saving);
        texts.pair = row.pair_saving != 0 ? fmt::format("-{}", row.pair_saving) : std::string("\u2014");
    }
    texts.opcodes = format_hex_bytes(row.bytes, 8);
    // The relocation mark comes after the ellipsis when the bytes were cut at eight, and is left
    // out when there are no bytes to mark.
    if (row.relocated && !texts.opcodes.empty()) texts.opcodes.push_back('\'');
    texts.source = collapse_blanks(source_line_at(source, row.span_start));
    return texts;
}

// The starting widths are the lengths of the headings "cyc", "pair" and "opcodes", so a heading
// always fits its column.
struct ListingWidths {
    std::size_t cyc = 3;
    std::size_t pair = 4;
    std::size_t opcodes = 7;
};

void append_listing_row(std::string& out, const ListingRowTexts& texts, const ListingWidths& widths) {
    const std::size_t start = out.size();
    out.append("  ");
    append_listing_padded(out, texts.addr, 8, false);
    out.append("  ");
    append_listing_padded(out, texts.cyc, widths.cyc, true);
    out.append("  ");
    append_listing_padded(out, texts.pair, widths.pair, true);
    out.append("  ");
    append_listing_padded(out, texts.opcodes, widths.opcodes, false);
    out.append("  ");
    out.append(texts.source);
    // Trailing blanks are cut, but no further back than this row's own start, so an entirely blank
    // row cannot eat into the text written before it.
    std::size_t end = out.size();
    while (end > start && out[end - 1] == ' ') --end;
    out.resize(end);
    out.push_back('\n');
}

// Writes nothing when no row has cycles. The columns follow the order of `cpus`, and
// `group_cycles_by_function` gives each group exactly that many sums, which keeps the index into
// `totals` in range.
void append_cycle_summary(std::string& out, std::span<const CycleRow> rows,
                          std::span<const m68k::CpuKind> cpus) {
    const std::vector<FunctionCycleSums> groups = group_cycles_by_function(rows, cpus.size());
    if (groups.empty()) return;
    out.append("; cycle summary (effective cycles per function)\n");
    // The length of "function", which is the least width the name column can have.
    std::size_t name_width = 8;
    for (const auto& group : groups) name_width = std::max(name_width, group.first.size());
    auto append_name = [&](std::string_view name) {
        out.append(name);
        if (name.size() < name_width) out.append(name_width - name.size(), ' ');
    };
    append_name("function");
    for (m68k::CpuKind cpu : cpus) out.append(fmt::format("  {:>8}", m68k::cpu_kind_name(cpu)));
    out.push_back('\n');
    std::vector<std::uint32_t> totals(cpus.size(), 0);
    for (const auto& [name, sums] : groups) {
        append_name(name);
        for (std::size_t i = 0; i < sums.size(); ++i) {
            out.append(fmt::format("  {:>8}", sums[i]));
            totals[i] += sums[i];
        }
        out.push_back('\n');
    }
    append_name("(total)");
    for (std::uint32_t total : totals) out.append(fmt::format("  {:>8}", total));
    out.push_back('\n');
}

}  // namespace

std::string format_hex_bytes(std::span<const std::uint8_t> bytes, std::size_t max) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const std::size_t shown = std::min(bytes.size(), max);
    std::string out;
    // Two digits and a blank for each byte, plus four bytes for the blank and the three-byte
    // ellipsis.
    out.reserve(shown * 3 + 4);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i != 0) out.push_back(' ');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    if (bytes.size() > max) out.append(" \u2026");
    return out;
}

// A blank is only remembered when seen and is written just before the next other character. That
// drops leading blanks, since `out` is still empty, and trailing ones, since nothing follows to
// release them. For example, two blanks after dc.b shrink to one, while two blanks inside 'a  b'
// stay.
std::string collapse_blanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pending_blank = false;
    char quote = 0;
    for (char c : text) {
        // Inside quotes only the same quote character ends the part, so a double quote within
        // single quotes is plain text.
        if (quote != 0) {
            out.push_back(c);
            if (c == quote) quote = 0;
            continue;
        }
        if (c == ' ' || c == '\t') {
            pending_blank = true;
            continue;
        }
        if (pending_blank && !out.empty()) out.push_back(' ');
        pending_blank = false;
        out.push_back(c);
        if (c == '\'' || c == '"') quote = c;
    }
    return out;
}

std::string_view source_line_at(std::string_view text, std::uint64_t offset) {
    const std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(offset, text.size()));
    // The search starts one byte before the offset, so an offset on a line feed belongs to the
    // line it ends. In "ab\ncd", offset 2 gives "ab" and offset 3 gives "cd". Offset 0 is handled
    // apart because 0 - 1 would wrap and search the whole text.
    const std::size_t previous_end = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    const std::size_t start = previous_end == std::string_view::npos ? 0 : previous_end + 1;
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    if (!atari_text::utf8::is_char_boundary(text, start) || !atari_text::utf8::is_char_boundary(text, end)) {
        return {};
    }
    return host::trim_unicode_whitespace_end(text.substr(start, end - start));
}

std::vector<FunctionCycleSums> group_cycles_by_function(std::span<const CycleRow> rows,
                                                        std::size_t cpu_count) {
    std::vector<FunctionCycleSums> groups;
    // The keys view the rows' scopes or the constant name, not the strings in `groups`, which can
    // move when that vector grows.
    std::unordered_map<std::string_view, std::size_t> index_of;
    for (const CycleRow& row : rows) {
        if (row.cycles.empty()) continue;
        const std::string_view key = row.scope.empty() ? top_level_name : std::string_view(row.scope);
        // `groups.size()` is the position a new group is about to take, so the stored index is
        // right only because the group is appended straight after a successful insertion.
        auto [found, inserted] = index_of.try_emplace(key, groups.size());
        if (inserted) groups.emplace_back(std::string(key), std::vector<std::uint32_t>(cpu_count, 0));
        std::vector<std::uint32_t>& sums = groups[found->second].second;
        // A row with fewer cycle counts than CPUs adds nothing for the rest, and extra counts are
        // ignored.
        const std::size_t n = std::min(cpu_count, row.cycles.size());
        for (std::size_t i = 0; i < n; ++i) sums[i] += row.cycles[i];
    }
    return groups;
}

std::string write_listing(std::span<const CycleRow> rows, std::span<const m68k::CpuKind> cpus,
                          std::string_view source, bool with_summary) {
    std::vector<ListingRowTexts> texts;
    texts.reserve(rows.size());
    ListingWidths widths;
    for (const CycleRow& row : rows) {
        texts.push_back(listing_row_texts(row, source));
        const ListingRowTexts& last = texts.back();
        widths.cyc = std::max(widths.cyc, listing_character_count(last.cyc));
        widths.pair = std::max(widths.pair, listing_character_count(last.pair));
        widths.opcodes = std::max(widths.opcodes, listing_character_count(last.opcodes));
    }

    std::string out = fmt::format("; re-rov listing \u2014 cycles for {}\n\n", primary_cpu_name(cpus));
    // The headings go through the same row writer as the data, in the field order of
    // `ListingRowTexts`, so they line up by construction.
    append_listing_row(out, ListingRowTexts{"addr", "cyc", "pair", "opcodes", "source"}, widths);
    out.append("  ");
    // The 22 is made up of the eight-character address, four two-blank gaps and the six letters of
    // "source". At the least widths the rule is 3 + 4 + 7 + 22 = 36 characters long. Change it
    // together with `append_listing_row`.
    for (std::size_t i = 0; i < widths.cyc + widths.pair + widths.opcodes + 22; ++i) out.append("\u2500");
    out.push_back('\n');
    for (const ListingRowTexts& row : texts) append_listing_row(out, row, widths);
    if (with_summary) {
        out.push_back('\n');
        append_cycle_summary(out, rows, cpus);
    }
    return out;
}

// Yields one line per row, in row order. Unlike the text listing, it keeps the source line's inner
// blanks and adds no relocation mark to the bytes.
ListingReport build_listing_report(std::span<const CycleRow> rows,
                                   std::span<const m68k::CpuKind> cpus, std::string_view source) {
    ListingReport report;
    report.primary_cpu = std::string(primary_cpu_name(cpus));
    report.cpus = cpu_display_names(cpus);
    report.lines.reserve(rows.size());
    for (const CycleRow& row : rows) {
        ListingLine line;
        // Passing the full length as the limit means no byte is cut and no ellipsis appears.
        line.opcodes = format_hex_bytes(row.bytes, row.bytes.size());
        line.cycles_per_cpu = row.cycles;
        line.function = row.scope;
        line.line = std::string(source_line_at(source, row.span_start));
        if (row_has_position(row)) line.offset = row.address;
        if (!row.cycles.empty()) {
            // This is the effective cost with the saving already taken off, whereas the text
            // listing's cost column adds the saving back.
            line.cycles = row.cycles.front();
            line.pairing = static_cast<std::int32_t>(row.pair_saving);
        }
        line.section = std::string(row.section_name);
        line.statement_flag = row.section_directive;
        report.lines.push_back(std::move(line));
    }
    return report;
}

std::string write_cycle_snapshot(std::span<const CycleRow> rows,
                                 std::span<const m68k::CpuKind> cpus) {
    std::vector<FunctionCycleSums> groups = group_cycles_by_function(rows, cpus.size());
    // Sorting by name keeps the snapshot from changing when functions merely move about in the
    // source.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const FunctionCycleSums& a, const FunctionCycleSums& b) { return a.first < b.first; });
    std::string out = "# re-rov cycle snapshot\n# function\t";
    for (std::size_t i = 0; i < cpus.size(); ++i) {
        if (i != 0) out.push_back('\t');
        out.append(m68k::cpu_kind_name(cpus[i]));
    }
    out.push_back('\n');
    for (const auto& [name, sums] : groups) {
        out.append(name);
        for (std::uint32_t sum : sums) out.append(fmt::format("\t{}", sum));
        out.push_back('\n');
    }
    return out;
}

}  // namespace asm_core
