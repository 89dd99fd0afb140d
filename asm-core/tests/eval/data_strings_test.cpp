/*
 * Checks how a string value is turned into operand expressions, both for a list of items and for
 * raw bytes. The encoded helper runs encode_data_string_operands on a vector that already holds an
 * entry and prints what was added, so the tests compare plain text. List items become numbers,
 * names or packed character codes; raw bytes are packed high byte first into units of the operand
 * size, with the last unit padded by zeros.
 */
#include "asm-core/src/eval/data_strings.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/tests/support/parser_test_support.hpp"

namespace asm_core {
namespace {

using m68k::OpSize;
using testing_support::tree;

// The expressions, printed and joined with ','; every one must carry the
// operand's span.
std::string encoded(OpSize size, const StringValue& value) {
    std::vector<Expr> out;
    out.push_back(Expr::integer(99));  // appended to, never replaced
    encode_data_string_operands(size, value, 10, 20, out);
    std::string text;
    // Starts at 1 to step over the entry put in beforehand, which is checked after the loop.
    for (std::size_t i = 1; i < out.size(); ++i) {
        EXPECT_EQ(out[i].span, (ExprSpan{10, 20}));
        text += (i == 1 ? "" : ",") + tree(out[i]);
    }
    EXPECT_EQ(out.front().int_value(), 99);
    return text;
}

TEST(DataStrings, ListItemsAsNumbersNamesAndText) {
    struct DataStringCase {
        std::vector<std::string> items;
        OpSize size;
        const char* expressions;
    };
    // The decimal just below the 64-bit minimum is text of 20 characters, hence five longs; the
    // first is "-922", 0x2D393232 or 758723122.
    const DataStringCase cases[] = {
        {{"1", "$10", "%101", "-2"}, OpSize::Word, "1,16,5,-2"},
        {{"+7", "$ffffffffffffffff", "18446744073709551615"}, OpSize::Long, "7,-1,-1"},
        {{"-9223372036854775808"}, OpSize::Long, "-9223372036854775808"},
        // Hex and binary numbers too large for 64 bits are 0 ...
        {{"$10000000000000000", "%11111111111111111111111111111111111111111111111111111111111111111"},
         OpSize::Long,
         "0,0"},
        // ... decimal ones are text.
        {{"99999999999999999999"}, OpSize::Byte, "57,57,57,57,57,57,57,57,57,57,57,57,57,57,57,57,57,57,57,57"},
        {{"-9223372036854775809"}, OpSize::Long, "758723122,858994482,808662584,892614455,892874809"},
        {{" foo ", ".loop", "..x", "a.b$@", "_1", "@x"}, OpSize::Word, "foo,L(loop),L(x),a.b$@,_1,@x"},
        // Neither number nor name: the item's text as it stands, blanks included.
        {{"hello world"}, OpSize::Byte, "104,101,108,108,111,32,119,111,114,108,100"},
        {{"hello world"}, OpSize::Word, "26725,27756,28448,30575,29292,25600"},
        {{"$", "%2", "+", "-", "1a", " x+1"}, OpSize::Byte, "36,37,50,43,45,49,97,32,120,43,49"},
        {{"  ", ""}, OpSize::Byte, "32,32"},
        {{"abc"}, OpSize::Single, "abc"},
        {{"a b"}, OpSize::Double, ""},
    };
    for (const DataStringCase& c : cases) {
        // A row needs at least one item, because front() on an empty vector is undefined.
        SCOPED_TRACE(c.items.front());
        EXPECT_EQ(encoded(c.size, StringValue::from_list(c.items)), c.expressions);
    }
}

TEST(DataStrings, BytesPackedAtEachSize) {
    const StringValue abc = StringValue::from_bytes("ABC");
    EXPECT_EQ(encoded(OpSize::Byte, abc), "65,66,67");
    EXPECT_EQ(encoded(OpSize::Word, abc), "16706,17152");             // 0x4142, 0x4300
    EXPECT_EQ(encoded(OpSize::Long, abc), "1094861568");              // 0x41424300
    EXPECT_EQ(encoded(OpSize::Long, StringValue::from_bytes("ABCDE")), "1094861636,1157627904");
    // At the floating size, raw bytes produce no expression.
    EXPECT_EQ(encoded(OpSize::Single, abc), "");
    EXPECT_EQ(encoded(OpSize::Long, StringValue::from_bytes("")), "");
    // Bytes count as unsigned: 0xFF80 is 65408, not a negative number.
    EXPECT_EQ(encoded(OpSize::Word, StringValue::from_bytes(std::vector<std::uint8_t>{0xFF, 0x80})),
              "65408");
}

} // namespace
} // namespace asm_core
