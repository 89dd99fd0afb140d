/*
 * Pins down what a token kind prints, when two kinds are equal and what its accessors return. A
 * kind is a tag with an optional payload such as text, a number or a size, built through a factory
 * for that payload or from the bare tag. The printed form shows tag and payload together, equality
 * weighs both, and an accessor asked about another kind's payload gives an empty or zero value.
 */
#include "asm-core/src/parse/token.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace asm_core {
namespace {

TEST(TokenKind, PrintedForms) {
    struct Case {
        TokenKind kind;
        std::string printed;
    };
    const Case cases[] = {
        {TokenKind::integer(std::numeric_limits<std::uint64_t>::max()),
         "Int(18446744073709551615)"},
        {TokenKind::integer(0), "Int(0)"},
        {TokenKind::ident("loop"), "Ident(\"loop\")"},
        {TokenKind::str("say \"hi\"\\\n\t"), "Str(\"say \\\"hi\\\"\\\\\\n\\t\")"},
        {TokenKind::str(std::string_view("a\x01", 2)), "Str(\"a\\u{1}\")"},
        {TokenKind::dot_size(m68k::OpSize::Long), "DotSize(Long)"},
        {TokenKind::dot_size(m68k::OpSize::Packed), "DotSize(Packed)"},
        {TokenKind::numeric_ref(3, Direction::Backward), "NumericRef { n: 3, dir: Backward }"},
        {TokenKind::numeric_ref(12, Direction::Forward), "NumericRef { n: 12, dir: Forward }"},
        {TokenKind::numeric_label_def(7), "NumericLabelDef(7)"},
        {TokenKind::macro_arg(9), "MacroArg(9)"},
        {TokenKind::floating(1.0), "Float(1.0)"},
        {TokenKind::floating(0.5), "Float(0.5)"},
        {TokenKind::floating(-0.0), "Float(-0.0)"},
        {TokenKind::floating(1234.5678), "Float(1234.5678)"},
        {TokenKind::floating(1e15), "Float(1000000000000000.0)"},
        {TokenKind::floating(1e16), "Float(1.0e16)"},
        {TokenKind::floating(-2.5e20), "Float(-2.5e20)"},
        {TokenKind::floating(0.0001), "Float(0.0001)"},
        {TokenKind::floating(0.00001), "Float(1.0e-5)"},
        {TokenKind::floating(std::numeric_limits<double>::infinity()), "Float(inf)"},
        {TokenKind::floating(std::nan("")), "Float(NaN)"},
        {TokenKind(TokenTag::Comma), "Comma"},
        {TokenKind(TokenTag::LineOptSuppress), "LineOptSuppress"},
        {TokenKind(TokenTag::Eof), "Eof"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        EXPECT_EQ(format_token_kind(c.kind), c.printed);
    }
}

TEST(TokenKind, EveryTagHasItsName) {
    EXPECT_EQ(token_tag_name(TokenTag::Ident), "Ident");
    EXPECT_EQ(token_tag_name(TokenTag::Backslash), "Backslash");
    EXPECT_EQ(token_tag_name(TokenTag::MacroAt), "MacroAt");
    EXPECT_EQ(token_tag_name(TokenTag::NumericRef), "NumericRef");
    EXPECT_EQ(token_tag_name(TokenTag::Newline), "Newline");
    // Ties the count to the enum with Eof as the last tag: a tag added after Eof, with the count
    // raised, fails here.
    EXPECT_EQ(static_cast<int>(TokenTag::Eof), token_tag_count - 1);
}

TEST(TokenKind, EqualityComparesTagsAndPayloadsNotPlaces) {
    // The two letters are equal but lie at offsets 0 and 2, so a comparison of addresses instead
    // of characters would fail the first case.
    const std::string text = "a a";
    const double nan = std::nan("");
    struct Case {
        const char* name;
        TokenKind a;
        TokenKind b;
        bool equal;
    };
    // Floats follow IEEE comparison, so a NaN token is unequal even to its own copy, while 0.0
    // equals -0.0 although the two print differently. Tags are compared as well: Int(0) and
    // Float(0.0) differ despite their equal values.
    const Case cases[] = {
        {"same text, other place", TokenKind::ident(std::string_view(text).substr(0, 1)),
         TokenKind::ident(std::string_view(text).substr(2, 1)), true},
        {"ident is no string", TokenKind::ident("a"), TokenKind::str("a"), false},
        {"text lengths differ", TokenKind::ident("a"), TokenKind::ident("ab"), false},
        {"NaN differs from itself", TokenKind::floating(nan), TokenKind::floating(nan), false},
        {"signed zeros are equal", TokenKind::floating(0.0), TokenKind::floating(-0.0), true},
        {"ints compare values", TokenKind::integer(1), TokenKind::integer(2), false},
        {"directions differ", TokenKind::numeric_ref(1, Direction::Backward),
         TokenKind::numeric_ref(1, Direction::Forward), false},
        {"label numbers differ", TokenKind::numeric_label_def(1),
         TokenKind::numeric_label_def(2), false},
        {"sizes differ", TokenKind::dot_size(m68k::OpSize::Byte),
         TokenKind::dot_size(m68k::OpSize::Word), false},
        {"macro digits differ", TokenKind::macro_arg(1), TokenKind::macro_arg(2), false},
        {"plain kinds by tag", TokenKind(TokenTag::Comma), TokenKind(TokenTag::Comma), true},
        {"plain kinds differ", TokenKind(TokenTag::Comma), TokenKind(TokenTag::Colon), false},
        {"int zero is no float zero", TokenKind::integer(0), TokenKind::floating(0.0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
    }
}

TEST(TokenKind, PayloadAccessorsAnswerOnlyForTheirKind) {
    TokenKind number = TokenKind::integer(42);
    EXPECT_EQ(number.int_value(), 42u);
    EXPECT_TRUE(number.text().empty());
    // Zero is also the value of Int(0), so callers must look at the tag before they trust the
    // number.
    EXPECT_EQ(TokenKind::ident("x").int_value(), 0u);
    EXPECT_EQ(TokenKind::numeric_ref(5, Direction::Forward).label_number(), 5u);
    EXPECT_EQ(TokenKind::numeric_ref(5, Direction::Forward).direction(), Direction::Forward);
}

}  // namespace
}  // namespace asm_core
