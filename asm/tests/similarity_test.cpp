/*
 * Tests the Jaro similarity of two strings and the suggestion lookup built on it, which returns
 * the closest candidate or nothing.
 */
#include "asm/src/cli/similarity.hpp"

#include <gtest/gtest.h>

namespace asm_tool {
namespace {

TEST(Similarity, JaroOfKnownPairs) {
    struct Case {
        std::string_view a;
        std::string_view b;
        double expected;
    };
    // The score averages the matched share of each string and the share of matches in order. For
    // "6803" and "68030", four characters match: (4/4 + 4/5 + 4/4) / 3 = 0.933333.
    const std::vector<Case> cases{
        {"", "", 1.0},
        {"abc", "", 0.0},
        {"", "abc", 0.0},
        {"abc", "xyz", 0.0},
        {"output", "output", 1.0},
        {"martha", "marhta", 0.944444},  // one transposition
        {"dixon", "dicksonx", 0.766667},
        {"jellyfish", "smellyfish", 0.896296},
        {"6803", "68030", 0.933333},
        // Code points, not bytes: one accented letter is one character.
        {"caf\xc3\xa9", "cafe", 0.833333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_NEAR(jaro_similarity(c.a, c.b), c.expected, 1e-6);
        // Swapping the arguments must not change the score.
        EXPECT_NEAR(jaro_similarity(c.b, c.a), c.expected, 1e-6);
    }
}

TEST(Similarity, ClosestMatchNeedsMoreThanSevenTenths) {
    const std::vector<std::string_view> names{"output", "obj", "raw", "reloc"};
    EXPECT_EQ(closest_match("outptu", names), std::optional<std::string_view>("output"));
    EXPECT_EQ(closest_match("zzz", names), std::nullopt);
    EXPECT_EQ(closest_match("", names), std::nullopt);
    // Two empty strings score 1.0, yet an empty word never gets a suggestion here.
    EXPECT_EQ(closest_match("", std::vector<std::string_view>{""}), std::nullopt);
    // jaro("ab", "ax") is exactly 2/3: not close enough.
    EXPECT_EQ(closest_match("ab", std::vector<std::string_view>{"ax"}), std::nullopt);
}

TEST(Similarity, LaterOfEquallySimilarCandidatesWins) {
    // Both candidates share "abc" with "abcd" and score (3/4 + 3/4 + 1) / 3 = 0.833333; reversing
    // the list shows that position alone breaks the tie.
    const std::vector<std::string_view> names{"abcx", "abcy", "zzzz"};
    EXPECT_EQ(closest_match("abcd", names), std::optional<std::string_view>("abcy"));
    const std::vector<std::string_view> reversed{"abcy", "abcx"};
    EXPECT_EQ(closest_match("abcd", reversed), std::optional<std::string_view>("abcx"));
}

}  // namespace
}  // namespace asm_tool
