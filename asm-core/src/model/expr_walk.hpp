#pragma once

// Walks over expression trees. Input can make a tree as deep as it likes, so
// the walks keep their own stack instead of recursing.

#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/util/walk_stack.hpp"

namespace asm_core {

// The first node, parents before children and left before right, that `hit`
// answers true for; null where none does.
template <typename Hit>
const Expr* find_expr_node(const Expr& root, Hit&& hit) {
    WalkStack<const Expr*, 16> pending;
    pending.push(&root);
    while (!pending.empty()) {
        const Expr* node = pending.pop();
        if (hit(*node)) {
            return node;
        }
        if (node->kind() == ExprKind::Binary) {
            pending.push(&node->right());
        }
        if (node->child_count() != 0) {
            pending.push(&node->left());
        }
    }
    return nullptr;
}

// Every node of the tree, in the order of find_expr_node.
template <typename Visit>
void visit_expr_nodes(const Expr& root, Visit&& visit) {
    find_expr_node(root, [&](const Expr& node) {
        visit(node);
        return false;
    });
}

} // namespace asm_core
