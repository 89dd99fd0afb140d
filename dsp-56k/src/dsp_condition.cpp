/*
 * Translates between two-letter condition suffixes and DspCondition values through one table,
 * scanned from the top in both directions. Parsing accepts either spelling of a condition, while
 * printing stops at its first row, so row order decides which spelling comes out.
 */
#include "dsp-56k/src/dsp_condition.hpp"

#include <iterator>

#include "dsp-56k/src/ascii_case.hpp"

namespace dsp56k {

namespace {

struct SuffixRow {
    std::string_view suffix;
    DspCondition condition;
};

// Every spelling; the first row of each condition is its canonical one.
constexpr SuffixRow suffix_rows[] = {
    {"cc", DspCondition::Cc}, {"hs", DspCondition::Cc}, {"ge", DspCondition::Ge},
    {"ne", DspCondition::Ne}, {"pl", DspCondition::Pl}, {"nn", DspCondition::Nn},
    {"ec", DspCondition::Ec}, {"lc", DspCondition::Lc}, {"gt", DspCondition::Gt},
    {"cs", DspCondition::Cs}, {"lo", DspCondition::Cs}, {"lt", DspCondition::Lt},
    {"eq", DspCondition::Eq}, {"mi", DspCondition::Mi}, {"nr", DspCondition::Nr},
    {"es", DspCondition::Es}, {"ls", DspCondition::Ls}, {"le", DspCondition::Le},
};

} // namespace

std::optional<DspCondition> dsp_condition_from_suffix(std::string_view suffix) noexcept {
    char buffer[2];
    const std::string_view folded = fold_into(buffer, suffix);
    if (folded.size() != 2) {
        return std::nullopt;
    }
    for (const SuffixRow& row : suffix_rows) {
        if (row.suffix == folded) {
            return row.condition;
        }
    }
    return std::nullopt;
}

std::string_view dsp_condition_suffix(DspCondition condition) noexcept {
    // Cs meets the cs row before the lo row, so lo parses to Cs but prints as cs.
    for (const SuffixRow& row : suffix_rows) {
        if (row.condition == condition) {
            return row.suffix;
        }
    }
    // Reached only by a value outside the enumerators, since each of them has a row.
    return {};
}

} // namespace dsp56k
