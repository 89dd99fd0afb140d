#include "asm-core/src/expr.hpp"

#include <gtest/gtest.h>

namespace asm_core {
namespace {

TEST(Expr, CloneIsDeep) {
    Expr original = Expr::binary(
        BinaryOp::Sub, Expr::unary(UnaryOp::Neg, Expr::symbol("a", {0, 1}), {0, 2}),
        Expr::query_text_pair(QueryKind::Streq, "x", "y", {3, 9}), {0, 9});
    Expr copy = clone_expr(original);
    ASSERT_NE(copy.left.get(), original.left.get());
    EXPECT_EQ(copy.kind, ExprKind::Binary);
    EXPECT_EQ(copy.binary_op, BinaryOp::Sub);
    EXPECT_EQ(copy.span, (ExprSpan{0, 9}));
    EXPECT_EQ(copy.left->unary_op, UnaryOp::Neg);
    EXPECT_EQ(copy.left->left->name, "a");
    EXPECT_EQ(copy.right->query_kind, QueryKind::Streq);
    EXPECT_EQ(copy.right->second_name, "y");
    // Changing the copy leaves the original alone.
    copy.left->left->name = "b";
    EXPECT_EQ(original.left->left->name, "a");

    Expr text = Expr::text_literal("hi");
    Expr text_copy = clone_expr(text);
    text_copy.text[0] = 'H';
    EXPECT_EQ(text.text[0], 'h');
}

TEST(Expr, LongListChainIsDestroyedWithoutDeepRecursion) {
    Expr chain = Expr::empty();
    for (int i = 0; i < 200000; ++i) {
        chain = Expr::binary(BinaryOp::StrList, Expr::integer(i), std::move(chain));
    }
    Expr copy = clone_expr(chain);
    EXPECT_EQ(copy.left->int_value, 199999);
    // Both chains are released at the end of the test; recursion this deep would overflow the stack.
}

} // namespace
} // namespace asm_core
