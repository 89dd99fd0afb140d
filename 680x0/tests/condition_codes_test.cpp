/*
 * Checks that trap mnemonics map to condition codes 0 to 15 and that near misses are rejected:
 * lower case, extra letters before or after, and words without a listed condition.
 */
#include "680x0/src/condition_codes.hpp"

#include <gtest/gtest.h>

namespace m68k {
namespace {

TEST(TrapccCondition, SpellingsAndCodes) {
    struct Case {
        std::string_view word;
        // TRAPT needs a present 0, which is distinct from nullopt.
        std::optional<std::uint8_t> code;
    };
    // HS and CC share code 4, LO and CS share 5.
    const Case cases[] = {
        {"TRAPT", 0},  {"TRAPF", 1},  {"TRAPHI", 2}, {"TRAPLS", 3}, {"TRAPCC", 4},
        {"TRAPHS", 4}, {"TRAPCS", 5}, {"TRAPLO", 5}, {"TRAPNE", 6}, {"TRAPEQ", 7},
        {"TRAPVC", 8}, {"TRAPVS", 9}, {"TRAPPL", 10}, {"TRAPMI", 11}, {"TRAPGE", 12},
        {"TRAPLT", 13}, {"TRAPGT", 14}, {"TRAPLE", 15},
        {"TRAP", std::nullopt},    {"TRAPV", std::nullopt},  {"TRAPRA", std::nullopt},
        {"TRAPNEX", std::nullopt}, {"trapne", std::nullopt}, {"XRAPNE", std::nullopt},
        {"TRAPEQW", std::nullopt}, {"FTRAPEQ", std::nullopt}, {"TPF", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(parse_trapcc_condition(c.word), c.code);
    }
}

}  // namespace
}  // namespace m68k
