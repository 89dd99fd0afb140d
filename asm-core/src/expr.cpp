/*
 * Builds, copies and destroys expression trees. The factories start from one node that carries
 * just a kind and a span, fill the fields that kind uses and move whole operand trees onto the
 * heap, so a parent solely owns its children. Copying and destruction walk the right spine in a
 * loop and recurse into left subtrees, so stack use grows with left nesting and not with the
 * length of a list.
 */
#include "asm-core/src/expr.hpp"

#include <utility>

namespace asm_core {

namespace {

// Fields the kind does not use keep their defaults from the struct, so a factory sets only what
// its kind needs.
Expr leaf(ExprKind kind, ExprSpan span) {
    Expr expr;
    expr.kind = kind;
    expr.span = span;
    return expr;
}

// Takes the tree by value: callers move their operand in, and its own children change owner
// without being copied.
std::unique_ptr<Expr> boxed(Expr expr) {
    return std::make_unique<Expr>(std::move(expr));
}

} // namespace

Expr Expr::integer(std::int64_t value, ExprSpan span) {
    Expr expr = leaf(ExprKind::Int, span);
    expr.int_value = value;
    return expr;
}

Expr Expr::floating(double value, ExprSpan span) {
    Expr expr = leaf(ExprKind::Float, span);
    expr.float_value = value;
    return expr;
}

Expr Expr::symbol(std::string_view name, ExprSpan span) {
    Expr expr = leaf(ExprKind::Symbol, span);
    expr.name = name;
    return expr;
}

Expr Expr::local_symbol(std::string_view name, ExprSpan span) {
    Expr expr = leaf(ExprKind::LocalSymbol, span);
    expr.name = name;
    return expr;
}

Expr Expr::pc(ExprSpan span) {
    return leaf(ExprKind::Pc, span);
}

Expr Expr::text_literal(std::vector<std::uint8_t> bytes, ExprSpan span) {
    Expr expr = leaf(ExprKind::Text, span);
    expr.text = std::move(bytes);
    return expr;
}

// Each char is converted to an unsigned byte, so a char of value -1 is stored as 255. The node
// owns this copy, unlike names, which stay views.
Expr Expr::text_literal(std::string_view bytes, ExprSpan span) {
    return text_literal(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), span);
}

Expr Expr::empty(ExprSpan span) {
    return leaf(ExprKind::Empty, span);
}

Expr Expr::unary(UnaryOp op, Expr child, ExprSpan span) {
    Expr expr = leaf(ExprKind::Unary, span);
    expr.unary_op = op;
    expr.left = boxed(std::move(child));
    return expr;
}

Expr Expr::binary(BinaryOp op, Expr left, Expr right, ExprSpan span) {
    Expr expr = leaf(ExprKind::Binary, span);
    expr.binary_op = op;
    expr.left = boxed(std::move(left));
    expr.right = boxed(std::move(right));
    return expr;
}

Expr Expr::high_word(Expr child, ExprSpan span) {
    Expr expr = leaf(ExprKind::HighWord, span);
    expr.left = boxed(std::move(child));
    return expr;
}

Expr Expr::low_byte(Expr child, ExprSpan span) {
    Expr expr = leaf(ExprKind::LowByte, span);
    expr.left = boxed(std::move(child));
    return expr;
}

Expr Expr::numeric_label_ref(std::uint32_t number, Direction direction, ExprSpan span) {
    Expr expr = leaf(ExprKind::NumericLabelRef, span);
    expr.label_number = number;
    expr.direction = direction;
    return expr;
}

Expr Expr::query_name(QueryKind kind, std::string_view name, ExprSpan span) {
    Expr expr = leaf(ExprKind::Query, span);
    expr.query_kind = kind;
    expr.query_arg = QueryArg::Name;
    expr.name = name;
    return expr;
}

Expr Expr::query_text_pair(QueryKind kind, std::string_view first, std::string_view second,
                           ExprSpan span) {
    Expr expr = leaf(ExprKind::Query, span);
    expr.query_kind = kind;
    expr.query_arg = QueryArg::TextPair;
    expr.name = first;
    expr.second_name = second;
    return expr;
}

Expr Expr::query_no_arg(QueryKind kind, ExprSpan span) {
    Expr expr = leaf(ExprKind::Query, span);
    expr.query_kind = kind;
    expr.query_arg = QueryArg::NoArg;
    return expr;
}

// Detaches each right child before its parent is freed. For links A, B, C and a closing Empty,
// destroying A frees B, then C, then Empty, and each nested destructor finds no right child left
// to follow.
Expr::~Expr() {
    std::unique_ptr<Expr> next = std::move(right);
    while (next && next->right) {
        std::unique_ptr<Expr> after = std::move(next->right);
        next = std::move(after);
    }
}

namespace {

// Copies a node with its left subtree, without its right child.
Expr clone_node(const Expr& expr) {
    // Copies field by field, as the type has no copy constructor; a field added to Expr must be
    // added here too or clones lose it. Copied names still view the same source text.
    Expr copy;
    copy.kind = expr.kind;
    copy.span = expr.span;
    copy.int_value = expr.int_value;
    copy.float_value = expr.float_value;
    copy.name = expr.name;
    copy.second_name = expr.second_name;
    copy.text = expr.text;
    copy.label_number = expr.label_number;
    copy.direction = expr.direction;
    copy.unary_op = expr.unary_op;
    copy.binary_op = expr.binary_op;
    copy.query_kind = expr.query_kind;
    copy.query_arg = expr.query_arg;
    if (expr.left) {
        copy.left = boxed(clone_expr(*expr.left));
    }
    return copy;
}

} // namespace

Expr clone_expr(const Expr& expr) {
    Expr copy = clone_node(expr);
    // Marks the last node copied so far, where the next right child is attached.
    Expr* target = &copy;
    for (const Expr* source = expr.right.get(); source != nullptr; source = source->right.get()) {
        target->right = boxed(clone_node(*source));
        target = target->right.get();
    }
    return copy;
}

} // namespace asm_core
