/*
 * Checks word lookup in sorted string tables. A small table, indexed at compile time, is searched
 * for its own rows and for near misses. Then the mnemonic and block directive predicates are asked
 * about known words and lookalikes. Last, names upper-cased by upper_name_32 go to the overloads
 * that take an UpperName, and each answer must equal the one for the plain text view.
 */
#include "asm-core/src/parse/word_rows.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/parse/block_directives.hpp"
#include "asm-core/src/parse/keywords.hpp"

namespace asm_core {
namespace {

using namespace std::literals;

// The rows are the words themselves, so the spelling function returns its argument; building the
// index and searching it both use this function.
constexpr std::string_view word_rows_test_spelling(std::string_view row) noexcept {
    return row;
}

// Sorted; several spellings share their first eight bytes.
constexpr std::array<std::string_view, 9> word_rows_test_table = {
    "A", "ABCDEFGH", "ABCDEFGHI", "ABCDEFGHIJ", "ABCDEFGHZ", "B", "EQU", "MOVE", "ZZZZZZZZZZZZ",
};
constexpr auto word_rows_test_index =
    word_row_index(word_rows_test_table, word_rows_test_spelling);

TEST(WordRows, EveryRowFoundAndNeighboursOfItsNumberTurnedAway) {
    for (std::size_t row = 0; row < word_rows_test_table.size(); ++row) {
        SCOPED_TRACE(std::string(word_rows_test_table[row]));
        EXPECT_EQ(find_word_row(word_rows_test_index, word_rows_test_table, word_rows_test_spelling,
                                word_rows_test_table[row]),
                  std::optional<std::size_t>(row));
    }
    struct WordRowsMissCase {
        std::string_view word;
    };
    // ABCDEFGHA shares its first eight bytes with four rows, so only what follows them tells it
    // apart. The sv suffix keeps the trailing zero byte; without it "A\0" would shrink to the row
    // "A" and be found.
    const WordRowsMissCase misses[] = {
        {""},           {"ABCDEFG"},  {"ABCDEFGHA"}, {"ABCDEFGHIK"}, {"ABCDEFGHIJK"},
        {"move"},       {"MOV"},      {"MOVES"},     {"ZZZZZZZZ"},   {"A\0"sv},
        {"\0"sv},       {"EQU\0"sv},  {"C"},
    };
    for (const WordRowsMissCase& c : misses) {
        SCOPED_TRACE(std::string(c.word));
        EXPECT_FALSE(find_word_row(word_rows_test_index, word_rows_test_table,
                                   word_rows_test_spelling, c.word));
    }
}

TEST(WordRows, KeywordTablesAnswerThroughTheIndex) {
    struct WordRowsKeywordCase {
        std::string_view word;
        bool mnemonic;
        bool block;
    };
    // MOVEX extends a mnemonic and IFMACRO stops one letter short of IFMACROD, so a match on a
    // mere prefix would show here.
    const WordRowsKeywordCase cases[] = {
        {"MOVE", true, false},      {"MOVEQ", true, false},   {"ADDX", true, false},
        {"UNPK", true, false},      {"REPT", false, true},    {"IFMACROND", false, true},
        {"IFMACROD", false, true},  {"WHILE", false, true},   {"ELSE", false, true},
        {"MACRO", false, true},     {"MOVEX", false, false},  {"IFMACRO", false, false},
        {"move", false, false},     {"", false, false},
    };
    for (const WordRowsKeywordCase& c : cases) {
        SCOPED_TRACE(std::string(c.word));
        EXPECT_EQ(is_instruction_mnemonic(c.word), c.mnemonic);
        EXPECT_EQ(is_block_directive_word(c.word), c.block);
    }
}

// An upper-cased name carries its prefix number; the lookups that take it
// answer as the lookups by text do, OPSYN aliases included.
TEST(WordRows, UpperNamesAnswerByTheirPrefixNumber) {
    OpsynAliasMap aliases;
    aliases.emplace("GO", "move.l");
    // LOOP and AGAIN name each other, so following them reaches no mnemonic; the lookup has to end
    // all the same and answer false.
    aliases.emplace("LOOP", "AGAIN");
    aliases.emplace("AGAIN", "LOOP");
    // The const reference gives both pointers in the loop's braced list one type; a mix of const
    // and non-const pointers would not compile there.
    const OpsynAliasMap& with_aliases = aliases;
    const OpsynAliasMap no_aliases;
    const std::string_view words[] = {
        "",           "a",          "move",      "MOVEQ",       "moveq.l",   "unpk",
        "rept",       "IFMACROND",  "ifmacro",   "ABCDEFGH",    "abcdefghi", "go",
        "loop",       "fmove",      "dbra",      "trapeq",      "x\xC3\xA9y",
        "A\0"sv,     "a_very_long_name_of_more_than_thirty_two_bytes",
        "rts",        "Vsync",      "pflushan",  "ftrapgt",     "e123",      "_name",
        "illegal",
    };
    for (std::string_view word : words) {
        SCOPED_TRACE(std::string(word));
        const UpperName upper = upper_name_32(word);
        EXPECT_EQ(upper.prefix_key(), word_prefix_key(upper.view()));
        for (const OpsynAliasMap* map : {&with_aliases, &no_aliases}) {
            // This compares the two overloads only with each other; the fixed expectations after
            // the loop pin down actual answers.
            EXPECT_EQ(is_mnemonic_word(*map, upper), is_mnemonic_word(*map, upper.view()));
        }
        EXPECT_EQ(is_block_directive_word(upper), is_block_directive_word(upper.view()));
    }
    EXPECT_TRUE(is_mnemonic_word(aliases, upper_name_32("go")));
    EXPECT_FALSE(is_mnemonic_word(aliases, upper_name_32("loop")));
    EXPECT_TRUE(is_block_directive_word(upper_name_32("Rept")));
}

} // namespace
} // namespace asm_core
