/*
 * Looks a word up in the instruction table and builds a Markdown card from its description, costs,
 * flag effects and note. The costs come from assembling the whole document with a listing for six
 * CPUs and finding the hovered line there by its trimmed text; when that match fails or is
 * ambiguous, the table's estimate is shown instead. The lookup comes first, so a word without a
 * card returns before the document is assembled.
 */
#include "asm/src/lsp/instruction_hover.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <vector>

#include "680x0/src/decode/instruction_card.hpp"
#include "680x0/src/decode/instruction_form.hpp"
#include "680x0/src/decode/spelling_key.hpp"
#include "asm-core/src/driver/assemble_source.hpp"
#include "asm-core/src/report/listing.hpp"
#include "asm-core/src/source/dialect.hpp"
#include "asm/src/lsp/line_recognisers.hpp"
#include "asm/src/lsp/server.hpp"
#include "asm/src/lsp/uri.hpp"

namespace asm_tool::lsp {
namespace {

struct AssembledCost {
    std::vector<std::uint32_t> cycles;  // six values, 68000 to 68060
    std::int64_t pairing = 0;
};

// The order is that of the columns printed by instruction_hover and of the values in
// AssembledCost::cycles, so these must change together. The size is also the length a listing row
// is padded to.
constexpr m68k::CpuKind kCardCpus[] = {m68k::CpuKind::M68000, m68k::CpuKind::M68010,
                                       m68k::CpuKind::M68020, m68k::CpuKind::M68030,
                                       m68k::CpuKind::M68040, m68k::CpuKind::M68060};

// The costs of the hovered line from a listing of the document, when its
// text stands on exactly one line and matches exactly one row with cycles.
std::optional<AssembledCost> assembled_cost(std::uint32_t line_number, const Document& document,
                                            const LspServer& server) {
    const auto line = document.line_text(line_number);
    if (!line) return std::nullopt;
    const std::string_view wanted = trim_blanks(*line);
    if (wanted.empty()) return std::nullopt;
    // Rows are matched by text alone, so a line that occurs twice could be shown the other one's
    // cost. Two occurrences are enough to refuse, hence the early stop.
    std::size_t same_lines = 0;
    const auto count = static_cast<std::uint32_t>(document.line_count());
    for (std::uint32_t i = 0; i < count && same_lines < 2; ++i) {
        if (trim_blanks(*document.line_text(i)) == wanted) ++same_lines;
    }
    if (same_lines != 1) return std::nullopt;

    const std::optional<std::string> path = uri_to_path(document.uri());
    const std::string file_name = path ? *path : document.uri();
    asm_core::AssembleOptions options = asm_core::default_assemble_options();
    options.dialect = asm_core::detect_dialect(document.text());
    options.listing_cpus.assign(std::begin(kCardCpus), std::end(kCardCpus));
    options.want_listing = true;
    // The document's own directory is searched for includes: /src/a.s gives /src, while /a.s, with
    // its slash at 0, keeps one character and gives / instead of an empty string.
    if (path) {
        if (const std::size_t slash = path->rfind('/'); slash != std::string::npos) {
            options.include_dirs.push_back(path->substr(0, slash == 0 ? 1 : slash));
        }
    }
    const auto assembled = asm_core::assemble_source(document.text(), file_name, options, *server.fs);
    if (!assembled || !assembled->listing_report) return std::nullopt;

    const asm_core::ListingLine* match = nullptr;
    for (const asm_core::ListingLine& row : assembled->listing_report->lines) {
        // Rows without cycles are passed over. A second match makes the cost ambiguous and gives
        // up.
        if (row.cycles_per_cpu.empty() || trim_blanks(row.line) != wanted) continue;
        if (match != nullptr) return std::nullopt;
        match = &row;
    }
    if (match == nullptr) return std::nullopt;
    AssembledCost cost{match->cycles_per_cpu, match->pairing.value_or(0)};
    // The filter above leaves at least one value, so back() is valid. A shorter row repeats its
    // last value: 8, 8, 6 becomes 8, 8, 6, 6, 6, 6.
    cost.cycles.resize(std::size(kCardCpus), cost.cycles.back());
    return cost;
}

}  // namespace

std::optional<std::string> instruction_hover(std::string_view word, std::uint32_t line_number,
                                             const Document& document, const LspServer& server) {
    // A word such as move.l becomes MOVE.L, then MOVE. The mnemonic is a view into form, which
    // must outlive it.
    const std::string form = keyword_form(word);
    const std::string_view mnemonic = keyword_base(form);
    // A size letter fused onto a spelling (ADDL) shows no card.
    const m68k::FoundForm found = m68k::find_form(m68k::form_key(mnemonic));
    if (found.form == nullptr || found.fused_letter != 0)
        return std::nullopt;
    const m68k::InstructionCard* entry = m68k::form_card(*found.form);
    if (entry == nullptr)
        return std::nullopt;

    std::string card =
        fmt::format("### `{}` — 68000 Instruction\n{}\n\n", mnemonic, entry->description);
    if (const auto cost = assembled_cost(line_number, document, server)) {
        card += "**Cycle Cost by CPU Variant (assembled):**\n\n";
        card += "| 68000 | 68010 | 68020 | 68030 | 68040 | 68060 |\n";
        card += "|:---:|:---:|:---:|:---:|:---:|:---:|\n|";
        for (const std::uint32_t cycles : cost->cycles) card += fmt::format(" {} |", cycles);
        card += "\n\n";
        // Zero covers both no saving and a row without a pairing value, and prints nothing.
        if (cost->pairing != 0) {
            card += fmt::format("*(68000 bus-pairing saving: {} cycles)*\n\n", cost->pairing);
        }
    } else {
        card += fmt::format("**Estimated Base Cycles:** {}\n\n", entry->estimate);
    }
    card += "**Condition Code Register (CCR) Effects:**\n\n";
    card += "| X | N | Z | V | C |\n";
    card += "|:---:|:---:|:---:|:---:|:---:|\n";
    card += fmt::format("| {} | {} | {} | {} | {} |\n\n", entry->effects[0], entry->effects[1],
                        entry->effects[2], entry->effects[3], entry->effects[4]);
    card += fmt::format("{}\n", entry->note);
    return card;
}

}  // namespace asm_tool::lsp
