#include "asm-core/src/parse/string.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/tests/support/parser_test_support.hpp"

namespace asm_core {
namespace {

using testing_support::described;
using testing_support::lex_text;
using testing_support::tree;

using testing_support::define_number;
using testing_support::define_string;

// A value as its text, or as [item|item] for a list.
std::string shown(const StringValue& value) {
    if (!value.is_list()) {
        return std::string(value.bytes.begin(), value.bytes.end());
    }
    std::string text = "[";
    for (std::size_t i = 0; i < value.items.size(); ++i) {
        text += (i == 0 ? "" : "|") + value.items[i];
    }
    return text + "]";
}

struct ReadOperand {
    std::string value;
    std::string text;
    std::vector<std::string> diagnostics;
};

// Reads a SETSTR operand with the string symbols l = (a, b, c), t = "xyz"
// and the numeric definition n = -5.
ReadOperand operand_of(std::string_view text, Dialect dialect = Dialect::Vasm) {
    auto lexed = lex_text(" " + std::string(text), dialect);
    define_string(lexed->parser, "l", StringValue::from_list({"a", "b", "c"}));
    define_string(lexed->parser, "t", StringValue::from_bytes("xyz"));
    define_number(lexed->parser, "n", -5);
    StringOperandText read = parse_string_operand(lexed->parser, lexed->sink);
    return {shown(read.value), std::string(read.text), described(lexed->sink)};
}

TEST(StringExpressions, Selectors) {
    struct Case {
        const char* text;
        const char* value;
    };
    const Case cases[] = {
        {"3:\"abc\"", "99"},       // the code of the third byte
        {"3:\"ab\"", "0"},         // outside the text
        {"l:2", "c"},              // element 2, counted from 0
        {"l:\"x\"", "[a|b|c|x]"},  // not a number: appended
        {"l:\"-\"", "[a|b|c|-]"},  // a lone sign is no number either
        {"$(b,c)::l", "2"},        // where the first element sits in the list
        {"$(B)::l", "2"},
        {"$(z)::l", "0"},
        {"$()::l", "0"},
        {"2::l", "[b]"},
        {"\" 2 \"::l", "[b]"},
        {"9::l", "[]"},
        {"t:1:\"q\"", "yq"},  // selectors apply left to right: "y", then "q" appended
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ReadOperand read = operand_of(c.text);
        EXPECT_EQ(read.value, c.value);
        EXPECT_TRUE(read.diagnostics.empty());
    }
}

TEST(StringExpressions, Primaries) {
    struct Case {
        const char* text;
        const char* value;
    };
    const Case cases[] = {
        {"t", "xyz"},
        {"l", "[a|b|c]"},
        {"n", "-5"},
        {"nothing", "nothing"},
        {"65", "65"},
        {"'ab'", "ab"},
        {"'it''s'", "it's"},
        {"\"q\"", "q"},
        {"$", ""},
        {"$()", "[]"},
        {"$(1,\"x\")", "[1|x]"},
        {"$(1+1,[l],t)", "[2|a|b|c|7895418]"},  // t as an expression is its number
        {"[t]", "xyz"},
        {"[t", "xyz"},  // a missing ']' is accepted
        {"[nothing]", "nothing"},
        {"('A'+1)", "B"},
        {"('A'-'A')", ""},
        {"('A')", "A"},
        {"('a','b')", "[a|b]"},
        {"(\"a\"+t)", "axyz"},
        {"(t,\"b\")", "[xyz|b]"},
        {"(2*3)", "6"},
        {"t+\"!\"+n", "xyz!-5"},
        {"1+*", "10"},  // the location counter is no known value: "0"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ReadOperand read = operand_of(c.text);
        EXPECT_EQ(read.value, c.value);
        EXPECT_TRUE(read.diagnostics.empty());
    }
}

TEST(StringExpressions, OperandTextAndItems) {
    ReadOperand two = operand_of("\"ab\", \"cd\" ; comment");
    EXPECT_EQ(two.value, "abcd");
    EXPECT_EQ(two.text, "\"ab\", \"cd\"");
    // A comma at the end of the line adds no empty item.
    ReadOperand trailing = operand_of("\"ab\",");
    EXPECT_EQ(trailing.value, "ab");
    EXPECT_EQ(trailing.text, "\"ab\",");
    EXPECT_EQ(operand_of("l,\"d\"").value, "[a|b|c|d]");
}

TEST(StringExpressions, EasyRiderLiterals) {
    EXPECT_EQ(operand_of("'a\\tb'", Dialect::Easyrider).value, "a\tb");
    EXPECT_EQ(operand_of("\"a\\tb\"", Dialect::Easyrider).value, "a\\tb");
}

TEST(StringExpressions, NestingIsBounded) {
    std::string deep = std::string(300, '(') + "t" + std::string(300, ')');
    ReadOperand read = operand_of(deep);
    ASSERT_FALSE(read.diagnostics.empty());
    EXPECT_EQ(read.diagnostics.front(), "error expr-error: expression nesting too deep");
}

TEST(ParseTextBlock, EvaluatesWithTheCallersKnowledge) {
    DefinitionTable table = new_definition_table();
    {
        auto guard = lock_definitions(table);
        record_value_definition(*guard, "greeting", true, "main", StringValue::from_bytes("hi"));
        record_definition(*guard, "n", false, "", 3);
    }
    TextBlockSetup setup;
    setup.file_name = "gen.s";
    setup.dialect = Dialect::Devpac3;
    setup.definitions = table;
    setup.label_scope = "main";
    Diagnostics sink;
    // Words left after the last item are ignored.
    StringExpressionResult result =
        parse_text_block_with_references("[.greeting]+\"!\"+n, -n extra words", setup, sink);
    EXPECT_EQ(shown(result.value), "hi!3-3");
    EXPECT_EQ(result.names, (std::vector<std::string>{".greeting", "n"}));
    ASSERT_EQ(result.expressions.size(), 1u);
    EXPECT_EQ(tree(result.expressions[0]), "Neg(n)");
    EXPECT_TRUE(sink.records.empty());
}

TEST(ParseTextBlock, ReportsAPoisonedLockOnce) {
    DefinitionTable table = new_definition_table();
    lock_definitions(table)->lock_poisoned_seen = true;
    TextBlockSetup setup;
    setup.file_name = "gen.s";
    setup.definitions = table;
    Diagnostics sink;
    StringValue value = parse_text_block("\"a\"", setup, sink);
    EXPECT_EQ(shown(value), "a");
    EXPECT_EQ(described(sink),
              (std::vector<std::string>{"error internal: internal: SETSTR state lock was poisoned"}));
    EXPECT_EQ(sink.records[0].file, "gen.s");
    EXPECT_FALSE(lock_definitions(table)->lock_poisoned_seen);
}

TEST(StringBytes, QuotedLiteralsAndEscapePairs) {
    auto bytes = [](std::vector<std::uint8_t> v) { return std::string(v.begin(), v.end()); };
    EXPECT_EQ(bytes(quoted_text_bytes("'it''s'")), "it's");
    EXPECT_EQ(bytes(quoted_text_bytes("'a\\nb'")), "a\nb");
    EXPECT_EQ(bytes(quoted_text_bytes("'")), "'");
    std::vector<std::uint8_t> out;
    // U+00E9 has an Atari byte (0x82); an escape pair carries a raw byte;
    // U+4E00 has none and stays UTF-8.
    push_text_chars(out, "\xC3\xA9\xEE\x80\x80\xEE\x82\x9F\xE4\xB8\x80");
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x82, 0x9F, 0xE4, 0xB8, 0x80}));
}

} // namespace
} // namespace asm_core
