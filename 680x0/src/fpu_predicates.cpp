#include "680x0/src/fpu_predicates.hpp"

#include <algorithm>
#include <array>

namespace m68k {

namespace {

constexpr std::array<std::string_view, 32> predicate_names = {
    "F",   "EQ",  "OGT", "OGE", "OLT", "OLE", "OGL",  "OR",
    "UN",  "UEQ", "UGT", "UGE", "ULT", "ULE", "NE",   "T",
    "SF",  "SEQ", "GT",  "GE",  "LT",  "LE",  "GL",   "GLE",
    "NGLE", "NGL", "NLE", "NLT", "NGE", "NGT", "SNE", "ST",
};
static_assert(predicate_names[15] == "T" && predicate_names[31] == "ST");

// The FPU operations; the conditional families are matched through the
// predicate table instead of being spelled out.
constexpr std::array<std::string_view, 42> operation_names = {
    "FABS",    "FACOS",   "FADD",    "FASIN",   "FATAN",    "FATANH",  "FCMP",
    "FCOS",    "FCOSH",   "FDIV",    "FETOX",   "FETOXM1",  "FGETEXP", "FGETMAN",
    "FINT",    "FINTRZ",  "FLOG10",  "FLOG2",   "FLOGN",    "FLOGNP1", "FMOD",
    "FMOVE",   "FMOVEM",  "FMUL",    "FNEG",    "FNOP",     "FREM",    "FRESTORE",
    "FSAVE",   "FSCALE",  "FSGLDIV", "FSGLMUL", "FSIN",     "FSINCOS", "FSINH",
    "FSQRT",   "FSUB",    "FTAN",    "FTANH",   "FTENTOX",  "FTST",    "FTWOTOX",
};

constexpr bool sorted_names() {
    for (std::size_t i = 1; i < operation_names.size(); ++i) {
        if (!(operation_names[i - 1] < operation_names[i])) {
            return false;
        }
    }
    return true;
}
static_assert(sorted_names(), "binary search needs ascending names");

}  // namespace

std::string_view fpu_predicate_name(std::uint8_t code) noexcept {
    return code < predicate_names.size() ? predicate_names[code] : std::string_view();
}

std::optional<std::uint8_t> parse_fpu_condition_suffix(std::string_view word,
                                                       std::string_view prefix) noexcept {
    if (!word.starts_with(prefix)) {
        return std::nullopt;
    }
    std::string_view rest = word.substr(prefix.size());
    for (std::size_t code = 0; code < predicate_names.size(); ++code) {
        if (predicate_names[code] == rest) {
            return static_cast<std::uint8_t>(code);
        }
    }
    return std::nullopt;
}

std::span<const std::string_view> fpu_operation_names() noexcept {
    return operation_names;
}

bool is_fpu_mnemonic(std::string_view name) noexcept {
    // Every FPU operation starts with 'F': most words are turned away here.
    if (name.empty() || name.front() != 'F') {
        return false;
    }
    if (std::binary_search(operation_names.begin(), operation_names.end(), name)) {
        return true;
    }
    for (std::string_view prefix : {"FB", "FS", "FDB", "FTRAP"}) {
        if (parse_fpu_condition_suffix(name, prefix)) {
            return true;
        }
    }
    return false;
}

}  // namespace m68k
