#include "asm-core/src/object/raw_reloc_table.hpp"

#include <algorithm>

#include "asm-core/src/eval/evaluator.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/util/walk_stack.hpp"
#include "fs/src/big_endian.hpp"

namespace asm_core {

namespace {

std::optional<std::int64_t> absolute_symbol_value(const SymbolTable& symbols,
                                                  std::string_view name) {
    const Symbol* symbol = lookup_symbol(symbols, name);
    if (symbol == nullptr || is_pending_export(symbols, name) || !symbol->section.is_absolute()) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(symbol->value));
}

bool is_shifted_symbol(const SymbolTable& symbols, std::string_view name) {
    const Symbol* symbol = lookup_symbol(symbols, name);
    if (symbol == nullptr || !symbol->section.is_absolute() || symbols.value_overrides.empty()) {
        return false;
    }
    auto override_value = lookup_value_override(symbols, name);
    if (!override_value) {
        return false;
    }
    std::int64_t own = static_cast<std::uint32_t>(symbol->value);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(*override_value) -
                                     static_cast<std::uint64_t>(own)) == raw_reloc_shift;
}

std::optional<std::int64_t> fold_binary(BinaryOp op, std::int64_t left, std::int64_t right) {
    std::int64_t result = 0;
    switch (op) {
    case BinaryOp::Add:
        if (__builtin_add_overflow(left, right, &result)) {
            return std::nullopt;
        }
        return result;
    case BinaryOp::Sub:
        if (__builtin_sub_overflow(left, right, &result)) {
            return std::nullopt;
        }
        return result;
    case BinaryOp::Mul:
        if (__builtin_mul_overflow(left, right, &result)) {
            return std::nullopt;
        }
        return result;
    case BinaryOp::Div:
        if (right == 0 || (left == INT64_MIN && right == -1)) {
            return std::nullopt;
        }
        return left / right;
    default: return std::nullopt;
    }
}

bool foldable_binary(BinaryOp op) {
    return op == BinaryOp::Add || op == BinaryOp::Sub || op == BinaryOp::Mul ||
           op == BinaryOp::Div;
}

} // namespace

std::vector<std::uint32_t> collect_raw_reloc_offsets(const SectionState& sections) {
    std::vector<std::uint32_t> offsets;
    std::uint32_t text_pc = section_pc(sections.text);
    for (const SectionReloc& reloc : sections.text.relocs) {
        if (reloc.kind == RelocKind::Abs32 && !reloc.symbol) {
            offsets.push_back(reloc.offset);
        }
    }
    for (const SectionReloc& reloc : sections.data.relocs) {
        if (reloc.kind == RelocKind::Abs32 && !reloc.symbol) {
            offsets.push_back(text_pc + reloc.offset);
        }
    }
    offsets.insert(offsets.end(), sections.raw_reloc_offsets.begin(),
                   sections.raw_reloc_offsets.end());
    std::ranges::sort(offsets);
    auto repeated = std::ranges::unique(offsets);
    offsets.erase(repeated.begin(), repeated.end());
    return offsets;
}

void write_raw_reloc_table(const SectionState& sections, std::vector<std::uint8_t>& out) {
    std::vector<std::uint32_t> offsets = collect_raw_reloc_offsets(sections);
    if (offsets.empty()) {
        return;
    }
    for (std::uint32_t offset : offsets) {
        fs::append_be32(out, offset);
    }
    fs::append_be32(out, 0xFFFFFFFFu);
}

bool references_shifted_symbol(const SymbolTable& symbols, const Expr& expr) {
    WalkStack<const Expr*, 16> pending;
    pending.push(&expr);
    while (!pending.empty()) {
        const Expr& node = *pending.pop();
        switch (node.kind()) {
        case ExprKind::Symbol:
            if (is_shifted_symbol(symbols, node.name())) {
                return true;
            }
            break;
        case ExprKind::Unary: pending.push(&node.left()); break;
        case ExprKind::Binary:
            pending.push(&node.right());
            pending.push(&node.left());
            break;
        default: break;
        }
    }
    return false;
}

std::optional<std::int64_t> fold_absolute_expr(const SymbolTable& symbols, const Expr& expr) {
    struct FoldFrame {
        const Expr* node;
        bool children_done;
    };
    WalkStack<FoldFrame, 16> pending;
    WalkStack<std::optional<std::int64_t>, 16> values;
    pending.push({&expr, false});
    while (!pending.empty()) {
        FoldFrame frame = pending.pop();
        const Expr& node = *frame.node;
        if (frame.children_done) {
            if (node.kind() == ExprKind::Unary) {
                std::optional<std::int64_t> operand = values.pop();
                values.push(operand ? std::optional(wrapping_neg(*operand)) : std::nullopt);
            } else {
                std::optional<std::int64_t> right = values.pop();
                std::optional<std::int64_t> left = values.pop();
                values.push(left && right ? fold_binary(node.binary_op(), *left, *right)
                                          : std::nullopt);
            }
            continue;
        }
        switch (node.kind()) {
        case ExprKind::Int: values.push(node.int_value()); break;
        case ExprKind::Symbol: values.push(absolute_symbol_value(symbols, node.name())); break;
        case ExprKind::Unary:
            if (node.unary_op() != UnaryOp::Neg) {
                values.push(std::nullopt);
                break;
            }
            pending.push({&node, true});
            pending.push({&node.left(), false});
            break;
        case ExprKind::Binary:
            if (!foldable_binary(node.binary_op())) {
                values.push(std::nullopt);
                break;
            }
            pending.push({&node, true});
            pending.push({&node.right(), false});
            pending.push({&node.left(), false});
            break;
        default: values.push(std::nullopt); break;
        }
    }
    return values.pop();
}

bool emit_raw_relocatable_long(SectionState& sections, const Expr& expr,
                               const EvalContext& context) {
    if (context.use_value_overrides != 1 || context.raw_reloc_mode != 1 ||
        context.symbols == nullptr || !references_shifted_symbol(*context.symbols, expr)) {
        return false;
    }
    ExprValue shifted = evaluate_expr(expr, context);
    if (!shifted.is_int()) {
        return false;
    }
    std::optional<std::int64_t> plain = fold_absolute_expr(*context.symbols, expr);
    if (!plain || wrapping_sub(shifted.int_value, *plain) != raw_reloc_shift) {
        return false;
    }
    std::uint32_t pc = section_offset(sections);
    emit_long(sections, static_cast<std::uint32_t>(static_cast<std::uint64_t>(*plain)));
    push_raw_reloc_offset(sections, pc);
    return true;
}

} // namespace asm_core
