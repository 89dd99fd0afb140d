#include "680x0/src/condition_codes.hpp"

#include <array>

namespace m68k {

namespace {

struct TwoLetterCondition {
    std::string_view name;
    std::uint8_t code;
};

constexpr std::array<TwoLetterCondition, 16> two_letter_conditions = {{
    {"HI", 2}, {"LS", 3}, {"CC", 4}, {"HS", 4}, {"CS", 5}, {"LO", 5},
    {"NE", 6}, {"EQ", 7}, {"VC", 8}, {"VS", 9}, {"PL", 10}, {"MI", 11},
    {"GE", 12}, {"LT", 13}, {"GT", 14}, {"LE", 15},
}};

}  // namespace

std::optional<std::uint8_t> parse_trapcc_condition(std::string_view mnemonic) noexcept {
    if ((mnemonic.size() != 5 && mnemonic.size() != 6) || !mnemonic.starts_with("TRAP")) {
        return std::nullopt;
    }
    std::string_view rest = mnemonic.substr(4);
    if (rest == "T") {
        return 0;
    }
    if (rest == "F") {
        return 1;
    }
    for (const auto& condition : two_letter_conditions) {
        if (condition.name == rest) {
            return condition.code;
        }
    }
    return std::nullopt;
}

}  // namespace m68k
