#include "680x0/src/fpu_predicates.hpp"

#include <algorithm>
#include <array>

#include "680x0/src/decode/instruction_form_rows.hpp"

namespace m68k {

namespace {

constexpr std::array<std::string_view, 32> predicate_names = {
    "F",   "EQ",  "OGT", "OGE", "OLT", "OLE", "OGL",  "OR",
    "UN",  "UEQ", "UGT", "UGE", "ULT", "ULE", "NE",   "T",
    "SF",  "SEQ", "GT",  "GE",  "LT",  "LE",  "GL",   "GLE",
    "NGLE", "NGL", "NLE", "NLT", "NGE", "NGT", "SNE", "ST",
};
static_assert(predicate_names[15] == "T" && predicate_names[31] == "ST");

// The conditional families, by the prefix written before a predicate:
// FBcc, FScc, FDBcc and FTRAPcc.
constexpr std::array<std::string_view, 4> condition_prefixes = {"FB", "FS", "FDB", "FTRAP"};

constexpr std::optional<std::uint8_t> condition_code(std::string_view word,
                                                     std::string_view prefix) noexcept {
    if (!word.starts_with(prefix)) {
        return std::nullopt;
    }
    const std::string_view rest = word.substr(prefix.size());
    for (std::size_t code = 0; code < predicate_names.size(); ++code) {
        if (predicate_names[code] == rest) {
            return static_cast<std::uint8_t>(code);
        }
    }
    return std::nullopt;
}

constexpr std::string_view condition_prefix(std::string_view word) noexcept {
    for (std::string_view prefix : condition_prefixes) {
        if (condition_code(word, prefix)) {
            return prefix;
        }
    }
    return {};
}

constexpr bool is_condition_word(std::string_view word) noexcept {
    return !condition_prefix(word).empty();
}

// The FPU operations are the table's classless F rows that name an
// instruction (FBCC, FEXP and the other column-one words that name none
// take no operands and are no operandless word), less the conditional
// families, which the predicates match. FMOVECR stays out: its #index is
// read as an integer instruction's immediate, and the encoder takes it by
// its own name.
constexpr bool is_operation_row(const InstructionForm& form) noexcept {
    return form.has(form_flag::classless) && !form.has(form_flag::shares_spelling) &&
           form.spelling.starts_with('F') &&
           (form.max_operands > 0 || form.has(form_flag::operandless)) &&
           !is_condition_word(form.spelling) && form.spelling != "FMOVECR";
}

constexpr std::size_t operation_count =
    static_cast<std::size_t>(std::ranges::count_if(form_rows_table::form_rows, is_operation_row));

// In the rows' order, which is the spellings'.
constexpr auto operation_names = [] {
    std::array<std::string_view, operation_count> names{};
    std::size_t at = 0;
    for (const InstructionForm& form : form_rows_table::form_rows) {
        if (is_operation_row(form)) {
            names[at++] = form.spelling;
        }
    }
    return names;
}();
static_assert(std::ranges::is_sorted(operation_names), "binary search needs ascending names");

}  // namespace

std::string_view fpu_predicate_name(std::uint8_t code) noexcept {
    return code < predicate_names.size() ? predicate_names[code] : std::string_view();
}

std::optional<std::uint8_t> parse_fpu_condition_suffix(std::string_view word,
                                                       std::string_view prefix) noexcept {
    return condition_code(word, prefix);
}

std::string_view fpu_condition_prefix(std::string_view word) noexcept {
    return condition_prefix(word);
}

std::span<const std::string_view> fpu_operation_names() noexcept {
    return operation_names;
}

bool is_fpu_mnemonic(std::string_view name) noexcept {
    // Every FPU operation starts with 'F': most words are turned away here.
    if (name.empty() || name.front() != 'F') {
        return false;
    }
    return std::binary_search(operation_names.begin(), operation_names.end(), name) ||
           is_condition_word(name);
}

}  // namespace m68k
