/*
 * Turns an unsigned count into comma-grouped decimal text in one left-to-right pass over its
 * digits.
 */
#include "asm-core/src/summary.hpp"

namespace asm_core {

std::string group_thousands(std::uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // For 1234567, with seven digits, commas go before indexes 1 and 4.
        if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

}  // namespace asm_core
