/*
 * Checks how raw option text becomes values. parse_u64 reads an unsigned 64-bit number or gives
 * the reason it cannot, and parse_arg_value splits the text of a list option into pieces.
 */
#include "asm/src/cli/value_parser.hpp"

#include <gtest/gtest.h>

namespace asm_tool {
namespace {

TEST(ValueParser, UnsignedNumbers) {
    struct Case {
        std::string_view text;
        std::expected<std::uint64_t, std::string_view> expected;
    };
    // The same wording ends up in the messages for --opt-relax-passes, so a change here alters
    // what the user reads.
    const std::string_view empty = "cannot parse integer from empty string";
    const std::string_view digit = "invalid digit found in string";
    const std::string_view large = "number too large to fit in target type";
    // One leading plus and leading zeros are allowed; blanks, a minus and "0x" are not. In
    // "99999999999999999999x" the twentieth nine already exceeds the range, so the x is not what
    // gets reported. A lone "+" counts as a bad digit, not as empty text.
    const std::vector<Case> cases{
        {"0", 0},
        {"+7", 7},
        {"007", 7},
        {"18446744073709551615", UINT64_MAX},
        {"+18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::unexpected(large)},
        {"99999999999999999999", std::unexpected(large)},
        // The first problem from the left decides.
        {"99999999999999999999x", std::unexpected(large)},
        {"1x99999999999999999999", std::unexpected(digit)},
        {"", std::unexpected(empty)},
        {"+", std::unexpected(digit)},
        {"-1", std::unexpected(digit)},
        {"-", std::unexpected(digit)},
        {"++1", std::unexpected(digit)},
        {" 1", std::unexpected(digit)},
        {"1 ", std::unexpected(digit)},
        {"0x10", std::unexpected(digit)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(parse_u64(c.text), c.expected);
    }
}

TEST(ValueParser, ListSplittingKeepsEmptyPieces) {
    const ArgDef& def = arg_def(ArgId::prg_flags);
    struct Case {
        std::string_view raw;
        std::vector<std::string> pieces;
    };
    // Each comma adds one piece, so "" gives one empty piece and "," gives two.
    const std::vector<Case> cases{
        {"", {""}},
        {",", {"", ""}},
        {"a,,b", {"a", "", "b"}},
        {"fastload,", {"fastload", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.raw));
        std::vector<ArgValue> values;
        ASSERT_TRUE(parse_arg_value(def, c.raw, values).has_value());
        std::vector<std::string> pieces;
        for (const ArgValue& value : values) pieces.push_back(value.bytes);
        EXPECT_EQ(pieces, c.pieces);
    }
}

}  // namespace
}  // namespace asm_tool
