/*
 * Tells whether a word names a register for GNU syntax. The parser's own register and
 * control-register lookups are asked first; a word they do not know is upper-cased and tried
 * against the numbered families, then against the sorted list of single names.
 */
#include "asm-core/src/parse/gnu_register_names.hpp"

#include <algorithm>
#include <array>

#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/parse/operand.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

namespace {

// Upper-cased; the numbered families (D0-D7, A0-A7, FP0-FP7, ...) are
// matched by their stem below.
constexpr std::array<std::string_view, 45> named_registers = {
    "AC",      "ACC",     "ACCEXT01", "ACCEXT23", "ASID",    "BC",      "CAL",
    "CPUCR",   "DACR0",   "DACR1",    "DC",       "EDRAMBAR", "FLASHBAR", "FP",
    "FPC",     "FPI",     "FPS",      "IACR0",    "IACR1",   "IC",      "MACSR",
    "MASK",    "MBAR",    "MBAR0",    "MBAR1",    "MBAR2",   "MMUBAR",  "MPCR",
    "NC",      "PC",      "PCSR",     "RAMBAR",   "RAMBAR0", "RAMBAR1", "RGPIOBAR",
    "ROMBAR",  "ROMBAR0", "ROMBAR1",  "SCC",      "SECMBAR", "SP",      "SSP",
    "USP",     "VAL",     "ZPC",
};
// The binary search below needs byte order; a name added out of place fails the build instead of
// being missed.
static_assert(std::ranges::is_sorted(named_registers));

// A stem and the register numbers it takes: "FP" with 0-7 is FP0-FP7.
struct NumberedFamily {
    std::string_view stem;
    unsigned count;
};

constexpr std::array<NumberedFamily, 9> numbered_families = {{
    {"D", 8}, {"A", 8}, {"FP", 8}, {"ZA", 8}, {"ZD", 8},
    {"BAD", 8}, {"BAC", 8}, {"ACC", 4}, {"ACR", 8},
}};

bool in_numbered_family(std::string_view upper) noexcept {
    if (upper.size() < 2) {
        return false;
    }
    const char digit = upper.back();
    if (digit < '0' || digit > '9') {
        return false;
    }
    // Just the last character is the number: ACC3 splits into ACC and 3, which is below 4, so it
    // matches. ACC4 does not, and D10 leaves the stem D1, which no family has.
    const std::string_view stem = upper.substr(0, upper.size() - 1);
    return std::ranges::any_of(numbered_families, [&](const NumberedFamily& family) {
        return family.stem == stem && static_cast<unsigned>(digit - '0') < family.count;
    });
}

} // namespace

bool is_gnu_register_name(std::string_view name) noexcept {
    // The longest names in the list, such as ACCEXT01, have eight characters, so a longer word
    // cannot match it.
    if (name.empty() || name.size() > 8) {
        return false;
    }
    if (parse_register_name(name).kind != RegisterKind::None || lookup_control_register(name)) {
        return true;
    }
    const UpperName upper = upper_name_32(name);
    const std::string_view word = upper.view();
    return in_numbered_family(word) || std::ranges::binary_search(named_registers, word);
}

} // namespace asm_core
