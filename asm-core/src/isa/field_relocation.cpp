/*
 * Turns a field value that is not a plain integer into relocations, and decides which longs of a
 * raw image must move with its load address. relocate_field is the entry for ordinary fields: it
 * returns integers as they are, tries relocate_difference on unknown values, and otherwise pushes
 * one absolute relocation. A difference is first flattened into one added label, one subtracted
 * label and a constant, and its sections then pick the relocation form. Errors are held back until
 * the final pass, because earlier passes may still lack symbol values. Raw images take a separate
 * path, which compares the expression's value with and without symbol overrides.
 */
#include "asm-core/src/isa/field_relocation.hpp"

#include <array>
#include <string>

#include <fmt/format.h>

#include "asm-core/src/eval/evaluator.hpp"
#include "asm-core/src/isa/data_emission.hpp"
#include "asm-core/src/isa/ea_encoding.hpp"
#include "asm-core/src/isa/encode_target.hpp"
#include "asm-core/src/isa/reloc_symbols.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/src/util/walk_stack.hpp"

namespace asm_core {

namespace {

// A width other than 1 or 2 gets the 32-bit kind, so callers must pass the field size in bytes and
// not in bits: 16 would select Abs32.
RelocKind absolute_kind_of_width(std::uint32_t width) {
    switch (width) {
    case 1: return RelocKind::Abs8;
    case 2: return RelocKind::Abs16;
    default: return RelocKind::Abs32;
    }
}

// Has to accept the same widths as absolute_kind_of_width, since relocate_difference passes one
// width to either of them.
RelocKind pc_kind_of_width(std::uint32_t width) {
    switch (width) {
    case 1: return RelocKind::Pc8;
    case 2: return RelocKind::Pc16;
    default: return RelocKind::Pc32;
    }
}

// One label of a difference: its node, its sign and its value.
struct DifferenceTerm {
    // Points into the caller's expression tree and is not owned, so the tree must outlive the
    // term.
    const Expr* node = nullptr;
    // +1 or -1 after every enclosing minus has been applied: in A - (C - B) the label B has the
    // sign +1.
    std::int32_t sign = 1;
    // Relocatable or still unknown. Integer values never become terms, because split_difference
    // adds them to the constant.
    ExprValue value;
};

// A + constant - B taken apart: sums, differences and negations of labels
// and constants, with exactly one label added and one subtracted.
struct Difference {
    DifferenceTerm added;
    DifferenceTerm subtracted;
    // Sum of all integer parts with their signs applied, computed with wrapping arithmetic.
    std::int64_t constant = 0;
};

// Lists the nodes that stand for one label by themselves. Any other node with a relocatable value
// makes split_difference give up, since there would be no single label to relocate against.
bool is_label_node(const Expr& node) {
    return node.kind() == ExprKind::Symbol || node.kind() == ExprKind::LocalSymbol ||
           node.kind() == ExprKind::Pc || node.kind() == ExprKind::NumericLabelRef;
}

// Walks the tree with an explicit stack, carrying a sign down through +, - and negation. For A + 8
// - (B - 4) the inner minus turns -4 into +4, which leaves A added, B subtracted and a constant of
// 12. A subtree under any other operator is evaluated as a whole and must come out as an integer.
std::optional<Difference> split_difference(const Expr& root, const EvalContext& context) {
    struct Item {
        const Expr* expr;
        std::int32_t sign;
    };
    std::array<DifferenceTerm, 2> terms{};
    std::size_t count = 0;
    std::int64_t constant = 0;
    WalkStack<Item, 16> pending;
    pending.push({&root, 1});
    while (!pending.empty()) {
        auto [expr, sign] = pending.pop();
        if (expr->kind() == ExprKind::Binary &&
            (expr->binary_op() == BinaryOp::Add || expr->binary_op() == BinaryOp::Sub)) {
            // Only the right side of a subtraction flips the sign. It is pushed first so that the
            // left side is visited first.
            pending.push({&expr->right(), expr->binary_op() == BinaryOp::Add ? sign : -sign});
            pending.push({&expr->left(), sign});
            continue;
        }
        if (expr->kind() == ExprKind::Unary && expr->unary_op() == UnaryOp::Neg) {
            pending.push({&expr->left(), -sign});
            continue;
        }
        ExprValue value = evaluate_expr(*expr, context);
        if (value.is_int()) {
            constant = sign < 0 ? wrapping_sub(constant, value.int_value)
                                : wrapping_add(constant, value.int_value);
            continue;
        }
        // Unknown labels are let through so that relocate_difference can still hold room for them
        // in an early pass. The count test refuses a third label before it could be stored past
        // the end of the two-element array.
        if (!is_label_node(*expr) || (!value.is_reloc() && !value.is_unknown()) || count == 2) {
            return std::nullopt;
        }
        terms[count++] = {expr, sign, value};
    }
    // A lone label, or two labels of equal sign such as A + B, is no difference. The test also
    // guarantees that the next lines find one positive and one negative term.
    if (count != 2 || terms[0].sign == terms[1].sign) {
        return std::nullopt;
    }
    Difference difference;
    difference.added = terms[0].sign > 0 ? terms[0] : terms[1];
    difference.subtracted = terms[0].sign > 0 ? terms[1] : terms[0];
    difference.constant = constant;
    return difference;
}

// Only used for the wording of an error: a numeric label reference prints as "label" and the
// program counter as "*".
std::string_view term_text(const Expr& node) {
    switch (node.kind()) {
    case ExprKind::Symbol:
    case ExprKind::LocalSymbol: return node.name();
    case ExprKind::Pc: return "*";
    default: return "label";
    }
}

// The index is checked against the table before use, so a named section without an entry prints as
// "named" instead of reading past the end.
std::string section_text(const EncodeTarget& dest, SymSection section) {
    switch (section.kind) {
    case SymSectionKind::Text: return "text";
    case SymSectionKind::Data: return "data";
    case SymSectionKind::Bss: return "bss";
    case SymSectionKind::External: return "external";
    case SymSectionKind::Named:
        if (section.index < dest.sections.named_sections.size()) {
            return dest.sections.named_sections[section.index].name;
        }
        return "named";
    case SymSectionKind::Absolute: break;
    }
    return "absolute";
}

// Reads the offset and section of the term's value and dereferences the symbol table. Unknown
// terms must therefore be sorted out beforehand, and context.symbols must not be null.
RelocTarget target_of(const DifferenceTerm& term, const EvalContext& context) {
    return resolve_reloc_target(term.value.offset(), term.value.section, *term.node,
                                *context.symbols, context.scope, context.file_global_names());
}

// Passes on a symbol or a section but not both: the section is filled in only when the target has
// no symbol. The addend keeps its low 32 bits, so -4 stays -4 and 0x100000004 becomes 4.
void push_target_reloc(const EncodeTarget& dest, const RelocTarget& target, ExprSpan span,
                       std::uint32_t offset, std::int64_t addend, RelocKind kind) {
    std::optional<SymSection> section;
    if (!target.symbol) {
        section = target.section;
    }
    push_pc_reloc(dest, target.symbol, section, span.start, span.end, offset,
                  static_cast<std::int32_t>(static_cast<std::uint32_t>(
                      static_cast<std::uint64_t>(addend))),
                  kind);
}

// Gives none for an unknown, pending or non-absolute symbol, which makes the whole fold fail. The
// value is read as unsigned 32 bits, so a stored -1 folds as 4294967295.
std::optional<std::int64_t> absolute_symbol_value(const SymbolTable& symbols,
                                                  std::string_view name) {
    const Symbol* symbol = lookup_symbol(symbols, name);
    if (symbol == nullptr || is_pending_export(symbols, name) || !symbol->section.is_absolute()) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(symbol->value));
}

// With a plain value of 0x1000, an override of 0x12346678 qualifies, because the two differ by
// exactly 0x12345678. The subtraction is done unsigned so that extreme values wrap instead of
// overflowing.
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

// Overflow yields none and does not wrap, unlike the constants in split_difference. Division by
// zero and INT64_MIN / -1 are refused beforehand, as both are undefined in C++; other quotients
// truncate toward zero, so -7 / 2 gives -3.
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

// Must name the same operators as fold_binary. One missing here is refused before its operands are
// visited, even if fold_binary could compute it.
bool foldable_binary(BinaryOp op) {
    return op == BinaryOp::Add || op == BinaryOp::Sub || op == BinaryOp::Mul ||
           op == BinaryOp::Div;
}

} // namespace

// Tries the cases in a fixed order: unknown labels, then the PC-relative form, then the ELF pair,
// then the error. Any value returned, even 0, tells relocate_field that the field is dealt with,
// while none lets it fall back to a relocation against a single symbol.
std::optional<std::int64_t> relocate_difference(const EncodeTarget& dest, const Expr& expr,
                                                std::uint32_t field_offset, std::uint32_t width,
                                                const EvalContext& context, Diagnostics& sink,
                                                std::string_view file, ExprSpan span) {
    if (expr.kind() != ExprKind::Binary && expr.kind() != ExprKind::Unary) {
        return std::nullopt;
    }
    std::optional<Difference> difference = split_difference(expr, context);
    if (!difference) {
        return std::nullopt;
    }
    const DifferenceTerm& added = difference->added;
    const DifferenceTerm& subtracted = difference->subtracted;
    if (added.value.is_unknown() || subtracted.value.is_unknown()) {
        // In the final pass a label that is still unknown is left to the caller, which can
        // relocate against its symbol.
        if (context.final_pass()) {
            return std::nullopt;
        }
        // Not known yet: the field keeps its room and one relocation.
        push_pc_reloc(dest, std::nullopt, std::nullopt, span.start, span.end, field_offset, 0,
                      absolute_kind_of_width(width));
        return 0;
    }
    // An external label has no offset in this section, so it is excluded before its section is
    // compared with the current one.
    if (!subtracted.value.section.is_external() &&
        value_in_current_section(subtracted.value, context)) {
        // Example: A has addend 0x20, the constant is 4, the field is at 0x10 and B at 0x08. The
        // addend becomes 0x20 + 4 + 0x10 - 0x08 = 0x2C, and once the field's own 0x10 is
        // subtracted, 0x1C remains, which is A + 4 - B.
        RelocTarget target = target_of(added, context);
        const std::int64_t addend =
            wrapping_sub(wrapping_add(wrapping_add(target.addend, difference->constant),
                                      static_cast<std::int64_t>(field_offset)),
                         subtracted.value.offset());
        push_target_reloc(dest, target, span, field_offset, addend, pc_kind_of_width(width));
        return 0;
    }
    // Both relocations patch the same offset. The constant goes with the first one only, since
    // adding it to the second as well would cancel it out.
    if (width == 2 && context.has_flag(eval_flags::elf_container)) {
        RelocTarget first = target_of(added, context);
        RelocTarget second = target_of(subtracted, context);
        push_target_reloc(dest, first, span, field_offset,
                          wrapping_add(first.addend, difference->constant), RelocKind::Abs16);
        push_target_reloc(dest, second, span, field_offset, second.addend, RelocKind::Sub16);
        return 0;
    }
    if (context.final_pass()) {
        const std::string_view why =
            context.has_flag(eval_flags::elf_container)
                ? "only a 16-bit field can carry the relocation pair of a difference"
                : "this container cannot relocate a difference";
        report(sink, ReportLevel::Error, WarningCategory::ExprError, {file, span.start, span.end},
               fmt::format("cannot encode '{} - {}': the labels lie in different "
                           "sections ({}, {}), and {}",
                           term_text(*added.node), term_text(*subtracted.node),
                           section_text(dest, added.value.section),
                           section_text(dest, subtracted.value.section), why));
    }
    // The answer is 0 and not none even after the error, so that relocate_field does not go on to
    // push a relocation for a field already reported.
    return 0;
}

// The value's kind alone selects the path. An integer is returned without a relocation and without
// a check against the width, so range checks are up to the caller.
std::int64_t relocate_field(const EncodeTarget& dest, const Expr& expr, const ExprValue& value,
                            std::uint32_t field_offset, std::uint32_t width,
                            const EvalContext& context, Diagnostics& sink, std::string_view file,
                            ExprSpan span) {
    const RelocKind kind = absolute_kind_of_width(width);
    switch (value.kind) {
    case ExprValueKind::Int: return value.int_value;
    case ExprValueKind::Float:
        if (context.final_pass()) {
            report(sink, ReportLevel::Error, WarningCategory::OperandError,
                   {file, span.start, span.end},
                   "a floating-point value cannot fill an integer field");
        }
        return 0;
    case ExprValueKind::Error:
        if (context.final_pass()) {
            report(sink, ReportLevel::Error, WarningCategory::ExprError,
                   {file, expr.span.start, expr.span.end}, value.message);
        }
        return 0;
    case ExprValueKind::Unknown:
        // A difference has to be tried first, because the fallback below names only one symbol and
        // would lose the other label.
        if (auto held = relocate_difference(dest, expr, field_offset, width, context, sink, file,
                                            span)) {
            return *held;
        }
        // When relocations are only being counted, the entry itself is enough and the symbol
        // lookup is skipped.
        if (dest.sections.count_relocations_only) {
            push_pc_reloc(dest, std::nullopt, std::nullopt, span.start, span.end, field_offset,
                          0, kind);
        } else {
            push_pc_reloc(dest,
                          pick_reloc_symbol(expr, *context.symbols, context.scope,
                                            context.file_global_names()),
                          std::nullopt, span.start, span.end, field_offset, 0, kind);
        }
        return 0;
    case ExprValueKind::Reloc: {
        RelocTarget target = resolve_reloc_target(value.offset(), value.section, expr,
                                                  *context.symbols, context.scope,
                                                  context.file_global_names());
        // Reported in the final pass alone, so a name used once is not reported again for each
        // pass.
        if (target.implicit_extern && target.symbol && context.final_pass()) {
            report_implicit_extern_name(sink, file, expr, *target.symbol, span);
        }
        // The addend goes into the relocation and is also returned as the content of the field,
        // whereas a difference leaves 0 there.
        push_target_reloc(dest, target, span, field_offset, target.addend, kind);
        return target.addend;
    }
    }
    return 0;
}

// None before the final pass means "not known yet" and comes without a message, so the caller must
// still be able to carry on with the instruction.
std::optional<std::int64_t> require_constant_field(const Expr& expr, const ExprValue& value,
                                                   std::uint32_t bits, std::string_view mnemonic,
                                                   const EvalContext& context, Diagnostics& sink,
                                                   std::string_view file) {
    if (value.is_int()) {
        return value.int_value;
    }
    if (!context.final_pass()) {
        return std::nullopt;
    }
    // An evaluation error keeps its own message, which tells more than the general one about
    // constants.
    if (value.is_error()) {
        report(sink, ReportLevel::Error, WarningCategory::ExprError,
               {file, expr.span.start, expr.span.end}, value.message);
        return std::nullopt;
    }
    const std::string name = first_symbol_name(expr);
    report(sink, ReportLevel::Error, WarningCategory::ExprError,
           {file, expr.span.start, expr.span.end},
           fmt::format("{} must be a constant here: no relocation fits the {}-bit "
                       "field of {}",
                       name.empty() ? std::string("the value") : fmt::format("'{}'", name), bits,
                       mnemonic));
    return std::nullopt;
}

// Only says that a shifted symbol occurs, not that the result moves: S - S answers true although
// its value stays put. emit_raw_relocatable_long makes the exact comparison afterwards.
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

// Evaluates in post-order with two stacks, one of nodes and one of results. Every node leaves
// exactly one result, none included, so the pops stay balanced and one value remains at the end.
// For (6 - 2) * 3 the results go 6, 2, then 4, then 3, then 12.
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
                // The left operand was evaluated first and lies deeper, so the right one comes off
                // first. Swapping these two lines would reverse subtraction and division.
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
            // The node goes back below its operands, marked as done, so it is met again only when
            // both results are ready.
            pending.push({&node, true});
            pending.push({&node.right(), false});
            pending.push({&node.left(), false});
            break;
        default: values.push(std::nullopt); break;
        }
    }
    return values.pop();
}

// Take S at 0x1000 with the override 0x12346678. S + 4 evaluates to 0x1234667C and folds to
// 0x1004, which differ by the shift, so 0x1004 is written and recorded. S * 2 moves by twice the
// shift and is declined.
bool emit_raw_relocatable_long(const EncodeTarget& dest, const Expr& expr,
                               const EvalContext& context) {
    // The null test must stay ahead of the last condition, which dereferences the symbol table.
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
    // Taken before the long is written, so that the recorded offset names its first byte.
    std::uint32_t pc = section_offset(dest.sections);
    emit_long(dest.sections, static_cast<std::uint32_t>(static_cast<std::uint64_t>(*plain)));
    push_raw_reloc_offset(dest.sections, pc);
    return true;
}

} // namespace asm_core
