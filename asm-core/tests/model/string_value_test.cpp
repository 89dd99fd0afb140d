/*
 * Checks how a StringValue, which holds either a list of text items or raw bytes, turns into
 * numbers, single bytes, elements and joined text. Most tests walk a table of cases and put the
 * row's label or text in the trace, so a failure names its row. List items are UTF-8 and spell a
 * high byte as two code points, U+E000 and then U+E000 plus the byte, so 0x8E is written U+E000
 * U+E08E. Conversions out of a list undo that spelling, and turning bytes into a string applies
 * it.
 */
#include "asm-core/src/model/string_value.hpp"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace asm_core {
namespace {

StringValue list(std::vector<std::string> items) { return StringValue::from_list(std::move(items)); }
StringValue bytes(std::string_view text) { return StringValue::from_bytes(text); }

// A list item is trimmed, then read by its prefix or as decimal. A bad number after $ or % gives
// 0, while other text that is no decimal falls back to packing its first four bytes, the first one
// highest: "AB" is 0x41 * 256 + 0x42 = 0x4142. Packing uses the untrimmed text, so " AB" keeps its
// 0x20. The bytes form skips both trimming and prefixes.
TEST(StringValueToNumber, ListsAndBytes) {
    struct Case {
        const char* what;
        StringValue value;
        // Being 64 bits wide, this holds four packed 0xFF bytes as 4294967295; a result that was
        // sign-extended from 32 bits would be -1 and fail the row.
        std::int64_t expected;
    };
    const Case cases[] = {
        {"hex with blanks around", list({" $1F "}), 31},
        {"binary that fails has no fallback", list({"%102"}), 0},
        {"binary", list({"%101"}), 5},
        {"hex that fails has no fallback", list({"$XY"}), 0},
        {"negative decimal", list({"-12"}), -12},
        {"plus sign", list({"+7"}), 7},
        {"letters packed", list({"AB"}), 0x4142},
        {"untrimmed text is packed", list({" AB"}), 0x204142},
        {"four bytes at most", list({"ABCDE"}), 0x41424344},
        {"high bytes stay unsigned", list({"\xEE\x80\x80\xEE\x83\xBF\xEE\x80\x80\xEE\x83\xBF\xEE\x80\x80\xEE\x83\xBF\xEE\x80\x80\xEE\x83\xBF"}), 0xFFFFFFFF},
        {"only the first item counts", list({"3", "4"}), 3},
        {"empty list", list({}), 0},
        {"lone sign", list({"-"}), 0x2D},
        {"beyond i64 is packed", list({"9223372036854775808"}), 0x39323233},
        {"smallest i64", list({"-9223372036854775808"}), std::numeric_limits<std::int64_t>::min()},
        {"blank item", list({"  "}), 0x2020},
        {"bytes of digits", bytes("12"), 12},
        {"bytes know no prefix", bytes("$1F"), 0x243146},
        {"bytes are not trimmed", bytes(" 12"), 0x203132},
        {"empty bytes", bytes(""), 0},
        {"one byte", bytes("A"), 0x41},
        {"three bytes", bytes("ABC"), 0x414243},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(string_value_to_number(c.value), c.expected);
    }
}

// The index counts from 0, and a missing element gives 0, the same as an element whose value is 0.
// Quotes are dropped before packing, so 'ab' gives 0x6162. For the bytes form an element is one
// byte.
TEST(ListElementToNumber, QuotesAndBounds) {
    struct Case {
        const char* what;
        StringValue value;
        std::int64_t index;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"single-quoted letter", list({"'x'"}), 0, 0x78},
        {"single-quoted pair", list({"'ab'"}), 0, 0x6162},
        {"double-quoted", list({"\"cd\""}), 0, 0x6364},
        {"decimal with blanks", list({"a", " 42 "}), 1, 42},
        {"hex element", list({"$10"}), 0, 16},
        {"beyond the list", list({"1", "2"}), 5, 0},
        {"negative index", list({"1"}), -1, 0},
        {"bytes give a byte", bytes("AB"), 1, 0x42},
        {"bytes beyond", bytes("AB"), 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(list_element_to_number(c.value, c.index), c.expected);
    }
}

// Positions count from 1 over the joined text: {"ab", "c"} reads as "ab,c", so position 3 is the
// comma and 4 is 'c'. Positions outside the text give 0. An escaped high byte takes one position,
// not the six bytes of its spelling.
TEST(StringValueByteAt, OneBasedPositions) {
    struct Case {
        const char* what;
        StringValue value;
        std::int64_t position;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"joining comma", list({"ab", "c"}), 3, 0x2C},
        {"last byte", list({"ab", "c"}), 4, 'c'},
        {"position 0", list({"ab", "c"}), 0, 0},
        {"beyond", list({"ab", "c"}), 5, 0},
        {"empty list", list({}), 1, 0},
        {"bytes beyond", bytes("ab"), 3, 0},
        {"bytes first", bytes("ab"), 1, 'a'},
        {"escaped high byte", list({"\xEE\x80\x80\xEE\x82\x8E"}), 1, 0x8E},
        {"negative", bytes("ab"), -4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(string_value_byte_at(c.value, c.position), c.expected);
    }
}

// Unlike the byte positions above, this index counts from 0, and a missing element is nullopt
// rather than 0. The result is in bytes form even when the source is a list.
TEST(StringValueElement, BytesOrEncodedItems) {
    EXPECT_EQ(string_value_element(bytes("xy"), 1), bytes("y"));
    EXPECT_EQ(string_value_element(bytes("xy"), 2), std::nullopt);
    EXPECT_EQ(string_value_element(bytes("xy"), -1), std::nullopt);
    EXPECT_EQ(string_value_element(list({"a", "\xEE\x80\x80\xEE\x82\x8E"}), 1),
              StringValue::from_bytes(std::vector<std::uint8_t>{0x8E}));
    EXPECT_EQ(string_value_element(list({"a"}), 1), std::nullopt);
}

TEST(StringValueToString, JoinsOrDecodes) {
    // The empty last item still gets its separator, hence the trailing comma.
    EXPECT_EQ(string_value_to_string(list({"a", "b", ""})), "a,b,");
    EXPECT_EQ(string_value_to_string(StringValue::from_bytes(std::vector<std::uint8_t>{'A', 0x8E})),
              "A\xEE\x80\x80\xEE\x82\x8E");
}

// The result is a list as soon as either side is one. Next to a list, bytes that are empty or a
// lone comma add no item; other bytes become an item of their own. Two bytes values are joined
// with no separator.
TEST(AppendStringPiece, ConvertsBetweenForms) {
    struct Case {
        const char* what;
        StringValue target;
        StringValue piece;
        StringValue expected;
    };
    const Case cases[] = {
        {"list + list", list({"a"}), list({"b", "c"}), list({"a", "b", "c"})},
        {"list + comma byte", list({"a"}), bytes(","), list({"a"})},
        {"list + empty bytes", list({"a"}), bytes(""), list({"a"})},
        {"list + bytes", list({"a"}), bytes("xy"), list({"a", "xy"})},
        {"empty bytes + list", bytes(""), list({"p", "q"}), list({"p", "q"})},
        {"comma bytes + list", bytes(","), list({"p"}), list({"p"})},
        {"bytes + list", bytes("h"), list({"p"}), list({"h", "p"})},
        {"bytes + bytes", bytes("ab"), bytes("cd"), bytes("abcd")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The append changes its target in place, so it works on a copy of the const row.
        StringValue target = c.target;
        append_string_piece(target, c.piece);
        EXPECT_EQ(target, c.expected);
    }
}

TEST(StringValueHelpers, RadixParsingAndTrimming) {
    EXPECT_EQ(parse_radix_number("7FFFFFFFFFFFFFFF", 16), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(parse_radix_number("8000000000000000", 16), std::nullopt);
    // The smallest value has a magnitude one above the largest positive one, so the digits refused
    // without a sign in the line above are accepted with a minus.
    EXPECT_EQ(parse_radix_number("-8000000000000000", 16), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parse_radix_number("ff", 16), 255);
    EXPECT_EQ(parse_radix_number("12", 2), std::nullopt);
    EXPECT_EQ(parse_radix_number("", 10), std::nullopt);
    EXPECT_EQ(parse_radix_number("+", 10), std::nullopt);
    // The parser itself refuses blanks, so callers that allow them have to trim first.
    EXPECT_EQ(parse_radix_number(" 1", 10), std::nullopt);
    // U+00A0 and U+3000 are white space; U+00C4 is not.
    EXPECT_EQ(trim_unicode_space("\xC2\xA0 x\t\xE3\x80\x80"), "x");
    EXPECT_EQ(trim_unicode_space("\xC3\x84"), "\xC3\x84");
    EXPECT_EQ(trim_unicode_space(" \xC2\xA0 "), "");
}

// Only well-formed white space is trimmed: an overlong or broken form of a
// space is not a space, here as in every other library.
TEST(StringValue, TrimsOnlyWellFormedWhiteSpace) {
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    };
    // The literals are split before "12" because a hex escape takes in every hex digit that
    // follows it.
    const Case cases[] = {
        {"\xC0\xA0" "12\xC0\xA0", "\xC0\xA0" "12\xC0\xA0"},  // overlong U+0020
        {"\xE0\x80\xA0" "12", "\xE0\x80\xA0" "12"},            // overlong, three bytes
        {"\xC1\x85" "12", "\xC1\x85" "12"},                    // overlong U+0045
        {"12\xE3\x80", "12\xE3\x80"},                          // U+3000 cut short
        {"\xE3\x80\x80" "12\xC2\x85", "12"},                  // U+3000 and U+0085
    };
    for (const Case& c : cases) {
        // The texts hold malformed UTF-8, so the trace prints them in escaped form.
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(trim_unicode_space(c.text), c.trimmed);
    }
    // A list item with an overlong space in front is not a number: its
    // leading bytes are packed instead.
    EXPECT_EQ(string_value_to_number(StringValue::from_list({"\xC0\xA0" "12"})), 0xC0A03132);
    // The well-formed U+00A0 is trimmed, so the remaining digits parse as a decimal.
    EXPECT_EQ(string_value_to_number(StringValue::from_list({"\xC2\xA0" "12"})), 12);
}

} // namespace
} // namespace asm_core
