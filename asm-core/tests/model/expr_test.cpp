#include "asm-core/src/model/expr.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace asm_core {
namespace {

TEST(Expr, CloneIsDeep) {
    Expr original = Expr::binary(
        BinaryOp::Sub, Expr::unary(UnaryOp::Neg, Expr::symbol("a", {0, 1}), {0, 2}),
        Expr::query_text_pair(QueryKind::Streq, "x", "y", {3, 9}), {0, 9});
    Expr copy = clone_expr(original);
    ASSERT_NE(&copy.left(), &original.left());
    EXPECT_EQ(copy.kind(), ExprKind::Binary);
    EXPECT_EQ(copy.binary_op(), BinaryOp::Sub);
    EXPECT_EQ(copy.span, (ExprSpan{0, 9}));
    EXPECT_EQ(copy.left().unary_op(), UnaryOp::Neg);
    EXPECT_EQ(copy.left().left().name(), "a");
    EXPECT_EQ(copy.right().query_kind(), QueryKind::Streq);
    EXPECT_EQ(copy.right().query_arg(), QueryArg::TextPair);
    EXPECT_EQ(copy.right().query_second(), "y");
    EXPECT_EQ(copy.right().query_label(), "^^unknown");
    // Changing the copy leaves the original alone.
    copy.left().left().set_name("b");
    EXPECT_EQ(original.left().left().name(), "a");

    Expr text = Expr::text_literal("hi");
    Expr text_copy = clone_expr(text);
    ASSERT_EQ(text_copy.text().size(), 2u);
    EXPECT_NE(text_copy.text().data(), text.text().data());
    EXPECT_EQ(text_copy.text()[1], 'i');
    EXPECT_TRUE(clone_expr(Expr::text_literal("")).text().empty());
}

TEST(Expr, PayloadsOfEveryLeaf) {
    EXPECT_EQ(Expr::integer(-7).int_value(), -7);
    EXPECT_EQ(Expr::floating(2.5).float_value(), 2.5);
    EXPECT_EQ(Expr::local_symbol("1$").name(), "1$");
    Expr ref = Expr::numeric_label_ref(4000000000u, Direction::Forward, {5, 7});
    EXPECT_EQ(ref.label_number(), 4000000000u);
    EXPECT_EQ(ref.direction(), Direction::Forward);
    EXPECT_EQ(ref.span, (ExprSpan{5, 7}));
    Expr missing = Expr::query_missing_word();
    EXPECT_EQ(missing.query_kind(), QueryKind::Invalid);
    EXPECT_EQ(missing.query_arg(), QueryArg::NoArg);
    EXPECT_EQ(missing.query_label(), "^^");
    EXPECT_EQ(Expr::query_name(QueryKind::Defined, "foo").query_first(), "foo");
    EXPECT_EQ(Expr::high_word(Expr::pc()).left().kind(), ExprKind::Pc);
    EXPECT_EQ(Expr().kind(), ExprKind::Empty);
}

TEST(Expr, MoveLeavesTheSourceEmptyAndMayTakeASubtree) {
    Expr tree = Expr::binary(BinaryOp::Add, Expr::unary(UnaryOp::Not, Expr::text_literal("ab")),
                             Expr::integer(3));
    Expr moved = std::move(tree);
    EXPECT_EQ(tree.kind(), ExprKind::Empty);
    // Assigning a node's own subtree to it keeps the subtree alive.
    moved = std::move(moved.left());
    ASSERT_EQ(moved.kind(), ExprKind::Unary);
    EXPECT_EQ(moved.left().text()[0], 'a');
    moved = std::move(moved.left());
    EXPECT_EQ(moved.kind(), ExprKind::Text);
}

// A node keeps the low half of a name's or a text's length beside its
// kind and the high half in the top bits of its address word: lengths on
// both sides of each half's limit must read back whole, through copies,
// moves and renames.
TEST(Expr, NamesAndTextsOfEveryLengthReadBackWhole) {
    const std::size_t lengths[] = {0, 1, 0xFFFF, 0x10000, 0x10001, 0x2ABCD};
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(length);
        std::string chars(length, 'n');
        if (length != 0) {
            chars.back() = 'z';
        }
        Expr name = Expr::symbol(chars, {3, 9});
        EXPECT_EQ(name.name().data(), chars.data());
        EXPECT_EQ(name.name(), chars);
        EXPECT_EQ(name.span, (ExprSpan{3, 9}));
        Expr copy = clone_expr(name);
        Expr moved = std::move(name);
        EXPECT_EQ(copy.name(), chars);
        EXPECT_EQ(moved.name().size(), length);
        // A rename to a short name and back.
        moved.set_name("ab");
        EXPECT_EQ(moved.name(), "ab");
        moved.set_name(chars);
        EXPECT_EQ(moved.name(), chars);
        EXPECT_EQ(Expr::local_symbol(chars).name(), chars);

        Expr text = Expr::text_literal(chars, {0, 1});
        ASSERT_EQ(text.text().size(), length);
        EXPECT_NE(static_cast<const void*>(text.text().data()), static_cast<const void*>(chars.data()));
        Expr text_copy = clone_expr(text);
        EXPECT_EQ(std::string(text_copy.text().begin(), text_copy.text().end()), chars);
        Expr list = Expr::binary(BinaryOp::StrList, std::move(text), Expr::empty());
        EXPECT_EQ(list.left().text().size(), length);
    }
}

// A sum of a million terms is a chain a million nodes deep; a walk by
// recursion would exhaust the stack, under the sanitizers long before.
TEST(Expr, MillionTermChainsAreCopiedAndReleasedWithoutRecursion) {
    Expr sum = Expr::integer(0);
    for (std::int64_t i = 1; i < 1000000; ++i) {
        sum = Expr::binary(BinaryOp::Add, std::move(sum), Expr::integer(i));
    }
    Expr copy = clone_expr(sum);
    EXPECT_EQ(copy.right().int_value(), 999999);
    const Expr* node = &copy;
    std::size_t depth = 0;
    while (node->kind() == ExprKind::Binary) {
        node = &node->left();
        ++depth;
    }
    EXPECT_EQ(depth, 999999u);

    Expr list = Expr::empty();
    for (int i = 0; i < 1000000; ++i) {
        list = Expr::binary(BinaryOp::StrList, Expr::text_literal("x"), std::move(list));
    }
    Expr list_copy = clone_expr(list);
    EXPECT_EQ(list_copy.left().text()[0], 'x');
    // All four trees are released at the end of the test.
}

} // namespace
} // namespace asm_core
