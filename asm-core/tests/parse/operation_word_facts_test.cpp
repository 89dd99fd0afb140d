/*
 * Checks the facts derived from an operation word: its upper-case keyword, its size suffix and the
 * tables that know it. find_operation_word_facts returns them by value, while operation_word_facts
 * answers through a memo with a pointer, which is null for words it does not keep. The direct
 * lookup is first pinned to fixed rows and then serves as the reference for the memo, so the memo
 * test means something only while the first test holds.
 */
#include "asm-core/src/parse/operation_word_facts.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace asm_core {
namespace {

// Compares field by field, so that a failure shows which fact differs. A field added to the facts
// needs a line here, or the memo could get it wrong unnoticed.
void expect_same_facts(const OperationWordFacts& got, const OperationWordFacts& want) {
    EXPECT_EQ(got.keyword.view(), want.keyword.view());
    EXPECT_EQ(got.size, want.size);
    EXPECT_EQ(got.base_length, want.base_length);
    EXPECT_EQ(got.tables.directive_row, want.tables.directive_row);
    EXPECT_EQ(got.tables.block_word, want.tables.block_word);
    EXPECT_EQ(got.tables.fpu_mnemonic, want.tables.fpu_mnemonic);
    EXPECT_EQ(got.tables.mnemonic, want.tables.mnemonic);
}

TEST(OperationWordFacts, SpellingGivesKeywordSizeAndTables) {
    // `base_length` counts the characters before the dot: 4 for move.l, and 3 for `lea.`, whose
    // empty suffix gives no size.
    struct Case {
        std::string_view written;
        std::string_view keyword;
        std::optional<m68k::OpSize> size;
        std::uint32_t base_length;
        bool directive;
        bool block_word;
        bool fpu_mnemonic;
        bool mnemonic;
    };
    using m68k::OpSize;
    // The tables are not exclusive: fadd is both an FPU mnemonic and a mnemonic. A word in none of
    // them, such as mymacro, still gets its keyword and length.
    const Case cases[] = {
        {"move.l", "MOVE", OpSize::Long, 4, false, false, false, true},
        {"Move", "MOVE", std::nullopt, 4, false, false, false, true},
        {"fadd.x", "FADD", OpSize::Ext, 4, false, false, true, true},
        {"dc.w", "DC", OpSize::Word, 2, true, false, false, false},
        {"rept", "REPT", std::nullopt, 4, false, true, false, false},
        {"endm", "ENDM", std::nullopt, 4, false, true, false, false},
        {"lea.", "LEA", std::nullopt, 3, false, false, false, true},
        {"mymacro", "MYMACRO", std::nullopt, 7, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const OperationWordFacts facts = find_operation_word_facts(c.written);
        EXPECT_EQ(facts.keyword.view(), c.keyword);
        EXPECT_EQ(facts.size, c.size);
        EXPECT_EQ(facts.base_length, c.base_length);
        // A negative row means that the word is no directive.
        EXPECT_EQ(facts.tables.directive_row >= 0, c.directive);
        EXPECT_EQ(facts.tables.block_word, c.block_word);
        EXPECT_EQ(facts.tables.fpu_mnemonic, c.fpu_mnemonic);
        EXPECT_EQ(facts.tables.mnemonic, c.mnemonic);
    }
}

// The memo answers as the tables do for every word, whichever words shared
// its slot before: words equal in their first eight or sixteen bytes, words
// that differ only in case, length or one inner byte, and far more words
// than slots.
TEST(OperationWordFacts, MemoAnswersAsTheTablesDo) {
    std::vector<std::string> words = {
        "move",     "move.",    "move.w",   "MOVE.W",   "movem",    "movem.l",  "moveq",
        "dc.b",     "dc",       "equ",      "EQU5",     "rept",     "endr",     "macro",
        "abcdefgh", "abcdefghi", "abcdefgh1", "abcdefghijklmnop", "abcdefghijklmnoq",
        "fmove.x",  "fmovem",   "xyz.q",    "if",       "ifeq",     "endc",     "_start",
        // Words of every length class that differ only in an inner byte.
        "a",        "b",        "abc",      "axc",      "abxde",    "abyde",    "abcdxfg",
        "abcdyfg",  "abcdefghijk", "abcdefghixk", "abcdefghijxlm", "abcdefghijylm",
    };
    for (int n = 0; n < 2000; ++n) {
        words.push_back("w" + std::to_string(n) + (n % 3 == 0 ? ".l" : ""));
    }
    // The second round asks again for words whose slots others may have taken in the meantime.
    for (int round = 0; round < 2; ++round) {
        for (const std::string& word : words) {
            SCOPED_TRACE(word);
            // The result is compared before the next lookup, because words share slots.
            const OperationWordFacts* memo = operation_word_facts(word);
            ASSERT_NE(memo, nullptr);
            expect_same_facts(*memo, find_operation_word_facts(word));
        }
    }
}

// The limit is inclusive: a word of operation_word_memo_length bytes is kept, and one byte more
// gives null, as does the empty word. A caller must test the pointer before using it.
TEST(OperationWordFacts, LongWordsAreNotKept) {
    const std::string sixteen(operation_word_memo_length, 'a');
    EXPECT_NE(operation_word_facts(sixteen), nullptr);
    EXPECT_EQ(operation_word_facts(sixteen + "a"), nullptr);
    EXPECT_EQ(operation_word_facts(""), nullptr);
}

} // namespace
} // namespace asm_core
