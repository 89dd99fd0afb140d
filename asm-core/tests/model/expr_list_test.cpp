#include "asm-core/src/model/expr_list.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace asm_core {
namespace {

std::vector<std::uint8_t> bytes_of(const ExprList& list) {
    const auto bytes = list.packed_bytes();
    return {bytes.begin(), bytes.end()};
}

// A packed list shows its bytes and no expressions, however it is moved;
// a list of expressions shows no bytes. ASan checks that each block is
// freed once, by the rule of its own kind.
TEST(ExprListTest, PackedBytesAndExpressionsStayApart) {
    const std::vector<std::uint8_t> bytes{0x12, 0x00, 0xFF};
    ExprList packed = ExprList::packed(bytes);
    EXPECT_TRUE(packed.is_packed());
    EXPECT_EQ(packed.size(), 0u);
    EXPECT_TRUE(packed.empty());
    EXPECT_EQ(packed.begin(), packed.end());
    EXPECT_EQ(bytes_of(packed), bytes);

    ExprList moved = std::move(packed);
    EXPECT_EQ(bytes_of(moved), bytes);
    EXPECT_FALSE(packed.is_packed());  // NOLINT(bugprone-use-after-move): left empty
    EXPECT_TRUE(packed.packed_bytes().empty());

    std::vector<Expr> items;
    items.push_back(Expr::integer(7));
    items.push_back(Expr::integer(8));
    ExprList expressions(std::move(items));
    EXPECT_FALSE(expressions.is_packed());
    EXPECT_TRUE(expressions.packed_bytes().empty());
    ASSERT_EQ(expressions.size(), 2u);
    EXPECT_EQ(expressions[1].int_value(), 8);

    // Each takes the other's place: the blocks go with their kinds.
    expressions = std::move(moved);
    EXPECT_EQ(bytes_of(expressions), bytes);
    EXPECT_EQ(expressions.size(), 0u);

    // No bytes: an empty list, not a packed one.
    EXPECT_FALSE(ExprList::packed({}).is_packed());
}

} // namespace
} // namespace asm_core
