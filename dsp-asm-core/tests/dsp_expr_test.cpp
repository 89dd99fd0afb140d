/*
 * Checks the expression tree that is stored as a flat run of nodes, operands before their
 * operator. A builder appends nodes and is told where an operator's operands begin, and the
 * finished tree is then read by node index. The tests also cover copying, moving, comparing and
 * joining trees, and using a builder again.
 */
#include "dsp-asm-core/src/dsp_expr.hpp"

#include <cmath>
#include <utility>

#include <gtest/gtest.h>

#include "dsp-asm-core/tests/dsp_test_support.hpp"

namespace dsp_asm_core {
namespace {

using testing::describe;

// @f(x+1, -y, 2.5): the builder takes every operator's first-operand start.
DspExpr sample() {
    DspExprBuilder b;
    // This mark is 0 and serves twice, since both the addition and the whole call begin at x. The
    // nodes are x, 1, Add, y, Neg, 2.5 and Call, seven in all, so the mark taken for y is 3.
    const auto call = b.mark();
    b.push_symbol("x");
    b.push_number(1);
    b.push_binary(DspBinaryOp::Add, call);
    const auto neg = b.mark();
    b.push_symbol("y");
    b.push_unary(DspExprKind::Neg, neg);
    b.push_real(2.5);
    b.push_call("@f", call);
    return b.finish();
}

TEST(DspExpr, NavigatesTheFlatTree) {
    const DspExpr e = sample();
    ASSERT_EQ(e.node_count(), 7u);
    EXPECT_EQ(describe(e), "Call(@f,Add(x,1),Neg(y),Float(2.5))");
    const auto root = e.root();
    EXPECT_EQ(e.kind(root), DspExprKind::Call);
    EXPECT_EQ(e.name(root), "@f");
    // The root's subtree covers the whole tree, so it starts at node 0.
    EXPECT_EQ(e.subtree_start(root), 0u);
    const auto args = e.arguments(root);
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(e.kind(args[0]), DspExprKind::Binary);
    EXPECT_EQ(e.name(e.left(args[0])), "x");
    EXPECT_EQ(e.node(e.right(args[0])).number, 1);
    EXPECT_EQ(e.name(e.operand(args[1])), "y");
    EXPECT_EQ(e.node(args[2]).real, 2.5);
}

TEST(DspExpr, CopiesMovesAndCompares) {
    DspExpr a = sample();
    DspExpr b = a;
    EXPECT_EQ(a, b);
    DspExpr c = std::move(b);
    EXPECT_TRUE(b.empty());  // a moved-from tree is empty
    EXPECT_EQ(c, a);
    const DspExpr& same = c;
    c = same;  // self-assignment keeps the tree
    EXPECT_EQ(c, a);
    c = DspExpr::number(3);
    EXPECT_NE(c, a);
    EXPECT_EQ(describe(c), "3");

    // Names compare by text, floats bit for bit.
    EXPECT_EQ(DspExpr::symbol("loop"), DspExpr::symbol("loop"));
    EXPECT_NE(DspExpr::symbol("loop"), DspExpr::symbol("Loop"));
    // The two zeros are equal as doubles but differ in their sign bit; two NaNs with the same bits
    // are the reverse case.
    EXPECT_NE(DspExpr::real(0.0), DspExpr::real(-0.0));
    EXPECT_EQ(DspExpr::real(std::nan("")), DspExpr::real(std::nan("")));
    EXPECT_NE(DspExpr::number(1), DspExpr::real(1.0));

    const DspExpr sum = DspExpr::binary(DspBinaryOp::Mul, sample(), DspExpr::symbol("z"));
    EXPECT_EQ(describe(sum), "Mul(Call(@f,Add(x,1),Neg(y),Float(2.5)),z)");
    // Names must still resolve after two trees with their own names are joined.
    EXPECT_EQ(sum.name(sum.right(sum.root())), "z");
    EXPECT_EQ(DspExpr(), DspExpr());
}

TEST(DspExpr, BuilderIsReusable) {
    DspExprBuilder b;
    b.push_symbol("first");
    const DspExpr first = b.finish();
    b.push_symbol("second");
    b.append(first);
    // Finishing emptied the builder, so positions count from 0 again and "second" sits there.
    b.push_binary(DspBinaryOp::Sub, 0);
    EXPECT_EQ(describe(b.finish()), "Sub(second,first)");
    EXPECT_TRUE(b.finish().empty());
}

} // namespace
} // namespace dsp_asm_core
