#include "asm-core/src/isa/mnemonic_folding.hpp"

#include <algorithm>
#include <array>

#include "680x0/src/decode/instruction_form_rows.hpp"
#include "asm-core/src/model/mnemonic_key.hpp"

namespace asm_core {

namespace {

using m68k::OpSize;
using m68k::form_rows_table::form_rows;
namespace form_flag = m68k::form_flag;

struct FoldRow {
    std::uint64_t key;      // of the suffixed or alias spelling
    std::string_view base;  // the row it stands for
    OpSize size;
};

// The spellings a row gives beyond its own, from the instruction table: its
// own with each size letter fused onto it (ADDL, BEQS), giving the letter's
// size (on a branch S the short form), and an alias
// spelling (MOVQ, JBEQ), giving its target's default size or, for a jump
// spelling, the short branch.
template <typename Visit>
constexpr void visit_folds(Visit&& visit) {
    constexpr std::string_view letters = "BWLS";
    for (const m68k::InstructionForm& form : form_rows) {
        if (form.has(form_flag::shares_spelling)) continue;
        for (std::size_t bit = 0; bit < letters.size(); ++bit) {
            if ((form.fused >> bit & 1u) == 0) continue;
            const char letter = letters[bit];
            const std::uint64_t key = m68k::form_key(form.spelling) |
                                      std::uint64_t{static_cast<unsigned char>(letter)}
                                          << (8 * (7 - form.spelling.size()));
            const OpSize size = m68k::fused_letter_size(form, letter).value_or(OpSize::Word);
            visit(FoldRow{key, form.spelling, size});
        }
        if (!form.alias_of.empty()) {
            OpSize size = OpSize::Single;
            for (const m68k::InstructionForm& target : form_rows) {
                if (target.spelling == form.alias_of && !form.has(form_flag::jump_alias)) {
                    size = target.default_size;
                }
            }
            visit(FoldRow{m68k::form_key(form.spelling), form.alias_of, size});
        }
    }
}

constexpr std::size_t fold_count = [] {
    std::size_t count = 0;
    visit_folds([&](const FoldRow&) { ++count; });
    return count;
}();

// Sorted by key (keys sort as spellings do).
constexpr std::array<FoldRow, fold_count> fold_rows = [] {
    std::array<FoldRow, fold_count> rows{};
    std::size_t next = 0;
    visit_folds([&](const FoldRow& row) { rows[next++] = row; });
    std::ranges::sort(rows, {}, &FoldRow::key);
    return rows;
}();

// The rows' keys, in the rows' order.
constexpr auto fold_keys = [] {
    std::array<std::uint64_t, fold_count> keys{};
    for (std::size_t i = 0; i < fold_count; ++i) keys[i] = fold_rows[i].key;
    return keys;
}();
static_assert(keys_ascend(fold_keys), "one fold per spelling");
constexpr KeyFilter fold_filter{fold_keys};
static_assert(filter_passes_all(fold_filter, fold_keys));

} // namespace

std::optional<FoldedMnemonic> fold_suffixed_mnemonic(std::string_view upper) noexcept {
    return fold_suffixed_key(mnemonic_key(upper));
}

std::optional<FoldedMnemonic> fold_suffixed_key(std::uint64_t upper_key) noexcept {
    // Most words are no form at all; key 0 is none.
    if (!fold_filter.may_hold(upper_key)) {
        return std::nullopt;
    }
    const std::optional<std::size_t> found = find_key(fold_keys, upper_key);
    if (!found) {
        return std::nullopt;
    }
    const FoldRow& row = fold_rows[*found];
    return FoldedMnemonic{row.base, row.size};
}

} // namespace asm_core
