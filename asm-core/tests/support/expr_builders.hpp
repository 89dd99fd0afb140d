#pragma once

// Short builders for the expression trees tests evaluate.

#include <cstdint>
#include <string_view>
#include <utility>

#include "asm-core/src/model/expr.hpp"

namespace asm_core::expr_builders {

inline Expr num(std::int64_t v) { return Expr::integer(v); }
inline Expr sym(std::string_view name) { return Expr::symbol(name); }
inline Expr bin(BinaryOp op, Expr l, Expr r) { return Expr::binary(op, std::move(l), std::move(r)); }

}  // namespace asm_core::expr_builders
