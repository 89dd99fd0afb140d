/*
 * Works out what an operand expression says about symbols whose values may still be unknown, by
 * walking its tree and asking evaluate_expr which parts already give an integer. There are three
 * reductions: a signed sum of at most two terms and a 32-bit constant, one symbol scaled and
 * divided, and a product of up to two symbols. The last two build forms from the leaves upwards,
 * and a shape that does not fit gives no form, not a partial one. The other functions search a
 * tree for names or the pc, or pick the right operand to blame for a failed evaluation.
 */
#include "asm-core/src/operand_eval.hpp"

#include <array>
#include <limits>

#include "asm-core/src/evaluator.hpp"
#include "asm-core/src/label_names.hpp"
#include "asm-core/src/symbol_table.hpp"

namespace asm_core {

namespace {

// Visits the nodes of a tree in order (a node, then its left child, then its
// right) until `hit` answers true. Right children are followed in a loop, so
// long list chains need no deep recursion.
template <typename Hit>
bool any_node(const Expr* expr, Hit& hit) {
    while (expr != nullptr) {
        if (hit(*expr)) {
            return true;
        }
        // The walk goes below the kinds listed here and ends at any other, so a new kind of node
        // with children must be added for the names inside it to be found.
        switch (expr->kind) {
        case ExprKind::Unary:
        case ExprKind::HighWord:
        case ExprKind::LowByte: expr = expr->left.get(); break;
        case ExprKind::Binary:
            if (any_node(expr->left.get(), hit)) {
                return true;
            }
            expr = expr->right.get();
            break;
        default: return false;
        }
    }
    return false;
}

// Empty both for a value that is not an integer and for one outside 32 bits, so callers handle the
// two cases alike.
std::optional<std::int32_t> fitting_i32(const ExprValue& value) {
    if (!value.is_int() || value.int_value < std::numeric_limits<std::int32_t>::min() ||
        value.int_value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value.int_value);
}

// The sum is taken unsigned because signed overflow is undefined; 2147483647 + 1 wraps to
// -2147483648.
std::int32_t wrap_add32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Subtracting from an unsigned 0 keeps the lowest value defined: -2147483648 negates to itself.
std::int32_t wrap_neg32(std::int32_t a) {
    return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
}

// Flattens nested sums and differences by handing a sign down the tree. With a and b unknown,
// a-(b-3) collects +a, then -b, then +3, because the second minus turns the sign back. Once a step
// answers false the fields hold a partial result and must not be used.
struct TermCollector {
    const EvalContext& context;
    std::array<SymbolTerm, 2> terms{};
    std::size_t term_count = 0;
    std::int32_t constant = 0;

    // Equal terms are not merged or cancelled, so a-a fills both slots and a third term makes the
    // whole collection fail.
    bool add_term(SymbolTerm term) {
        if (term_count == terms.size()) {
            return false;
        }
        terms[term_count++] = term;
        return true;
    }

    // The range check applies to each constant by itself; their running sum wraps at 32 bits.
    bool add_constant(const ExprValue& value, std::int32_t sign) {
        auto v = fitting_i32(value);
        if (!v) {
            return false;
        }
        constant = wrap_add32(constant, sign < 0 ? wrap_neg32(*v) : *v);
        return true;
    }

    bool collect(const Expr& expr, std::int32_t sign) {
        switch (expr.kind) {
        // The pc is kept as a term without being evaluated, so it does not end up in the constant.
        case ExprKind::Pc: return add_term({term_pc, sign, std::nullopt});
        case ExprKind::Symbol:
        case ExprKind::LocalSymbol: {
            ExprValue value = evaluate_expr(expr, context);
            // A symbol with a known integer value joins the constant and uses up no term slot.
            if (value.is_int()) {
                return add_constant(value, sign);
            }
            std::uint32_t kind = expr.kind == ExprKind::Symbol ? term_global : term_local;
            return add_term({kind, sign, expr.name});
        }
        case ExprKind::Binary:
            if (expr.binary_op == BinaryOp::Add || expr.binary_op == BinaryOp::Sub) {
                // The left side goes first, which keeps the terms in source order.
                if (!collect(*expr.left, sign)) {
                    return false;
                }
                std::int32_t right_sign = expr.binary_op == BinaryOp::Add ? sign : -sign;
                return collect(*expr.right, right_sign);
            }
            break;
        default: break;
        }
        // What arrives here is neither a sum nor a single term, and it counts only as a whole
        // integer. The pc test comes first so that something like pc*2 is refused even where the
        // evaluator could give it a number.
        if (expr_references_pc(expr)) {
            return false;
        }
        return add_constant(evaluate_expr(expr, context), sign);
    }
};

// The operators that combine the forms of `scale_symbol_expr` (with Div)
// and of `multiply_symbol_expr` (without).
bool is_form_operator(BinaryOp op, bool with_div) {
    return op == BinaryOp::Add || op == BinaryOp::Sub || op == BinaryOp::Mul ||
           (with_div && op == BinaryOp::Div);
}

// The forms of both children of a binary node.
template <typename Form, typename FormOf>
std::optional<std::pair<Form, Form>> child_forms(const Expr& expr, FormOf form_of,
                                                 std::uint8_t Form::*class_field) {
    // The right child is not analysed when the left has no form. The member pointer names the
    // class field to test, since the two form types call it differently.
    Form left = form_of(*expr.left);
    if (left.*class_field == form_none) {
        return std::nullopt;
    }
    Form right = form_of(*expr.right);
    if (right.*class_field == form_none) {
        return std::nullopt;
    }
    return std::pair<Form, Form>{left, right};
}

// A symbolic form plus or minus a constant, or a constant plus a symbolic
// form: the constant moves the form's offset. Any other sum or difference
// has no form.
template <typename Form>
Form offset_by_constant(BinaryOp op, Form left, Form right, bool left_const, bool right_const) {
    // Exactly one side must be constant. A constant form carries its value in `coefficient`, so
    // that field is what gets added to the offset: (a+4)+3 ends with offset 7.
    if (op == BinaryOp::Add && left_const != right_const) {
        Form& symbolic = left_const ? right : left;
        const Form& constant = left_const ? left : right;
        symbolic.offset = wrapping_add(symbolic.offset, constant.coefficient);
        return symbolic;
    }
    // The constant must be on the right here, as 3-a would need a negated symbol.
    if (op == BinaryOp::Sub && !left_const && right_const) {
        left.offset = wrapping_sub(left.offset, right.coefficient);
        return left;
    }
    return Form{};
}

// The value goes into `coefficient` and not `offset`; the sum, product and quotient steps all read
// a constant from there.
ScaledSymbol scaled_constant(std::int64_t value) {
    ScaledSymbol form;
    form.symbol_class = form_constant;
    form.coefficient = value;
    return form;
}

ScaledSymbol scaled_none() {
    return ScaledSymbol{};
}

SymbolProduct product_constant(std::int64_t value) {
    SymbolProduct form;
    form.first_class = form_constant;
    form.coefficient = value;
    return form;
}

SymbolProduct product_none() {
    return SymbolProduct{};
}

} // namespace

bool expr_references_symbol(const Expr& expr) {
    auto hit = [](const Expr& node) { return node.is_name(); };
    return any_node(&expr, hit);
}

bool expr_references_pc(const Expr& expr) {
    auto hit = [](const Expr& node) { return node.kind == ExprKind::Pc; };
    return any_node(&expr, hit);
}

// Answers true if some name in the tree is missing from the symbol table; with an empty table, any
// name will do. `context.symbols` must not be null. Local names are looked up in their qualified
// form, built in one string that is reused from node to node.
bool references_undeclared_symbol(const EvalContext& context, const Expr& expr) {
    const SymbolTable& symbols = *context.symbols;
    std::string qualified;
    auto hit = [&](const Expr& node) {
        if (node.kind == ExprKind::Symbol) {
            return symbols.symbols.empty() || !contains_name(symbols.symbols, node.name);
        }
        if (node.kind == ExprKind::LocalSymbol) {
            write_qualified_local_name(context.scope, node.name, context.file_global_names(),
                                       qualified);
            return symbols.symbols.empty() || !contains_name(symbols.symbols, qualified);
        }
        return false;
    };
    return any_node(&expr, hit);
}

// The visitor answers false for every node so that the walk does not stop early. Names are added
// after those already in `names`, in tree order, and repeats are kept.
void append_expr_symbol_names(const Expr& expr, std::string_view scope, bool file_global,
                              std::vector<std::string>& names) {
    auto hit = [&](const Expr& node) {
        if (node.kind == ExprKind::Symbol) {
            names.emplace_back(node.name);
        } else if (node.kind == ExprKind::LocalSymbol) {
            names.push_back(qualified_local_name(scope, node.name, file_global));
        }
        return false;
    };
    any_node(&expr, hit);
}

std::optional<SymbolTerms> split_symbol_terms(const EvalContext& context, const Expr& expr) {
    TermCollector collector{context, {}, 0, 0};
    // An expression without a symbol or pc term is refused as well, so a plain constant gives an
    // empty result.
    if (!collector.collect(expr, 1) || collector.term_count == 0) {
        return std::nullopt;
    }
    SymbolTerms terms;
    terms.first = collector.terms[0];
    if (collector.term_count == 2) {
        terms.second = collector.terms[1];
    }
    terms.constant = collector.constant;
    return terms;
}

// Reduces an expression to one name plus a 32-bit offset. The kind in the result is 0 for a global
// and 1 for a local name, a numbering separate from term_global and term_local.
std::optional<SymbolOffset> split_symbol_offset(const EvalContext& context, const Expr& expr) {
    auto name_kind = [](const Expr& node) -> std::uint32_t {
        return node.kind == ExprKind::LocalSymbol ? 1 : 0;
    };
    // A bare name is returned without being evaluated, even if its value is known.
    if (expr.is_name()) {
        return SymbolOffset{name_kind(expr), 0, expr.name};
    }
    if (expr.kind != ExprKind::Binary ||
        (expr.binary_op != BinaryOp::Add && expr.binary_op != BinaryOp::Sub)) {
        return std::nullopt;
    }
    bool is_add = expr.binary_op == BinaryOp::Add;
    // Only the right side is evaluated, so the left name survives even when it has a value: with a
    // = 16, a+4 stays a with offset 4, where split_symbol_terms would fold both into a constant.
    if (auto k = fitting_i32(evaluate_expr(*expr.right, context)); k && expr.left->is_name()) {
        return SymbolOffset{name_kind(*expr.left), is_add ? *k : wrap_neg32(*k), expr.left->name};
    }
    // The swapped order works for addition alone, since 4-a would leave the name negative.
    if (is_add) {
        if (auto k = fitting_i32(evaluate_expr(*expr.left, context)); k && expr.right->is_name()) {
            return SymbolOffset{name_kind(*expr.right), *k, expr.right->name};
        }
    }
    // Deeper sums such as (a+4)-1 are flattened, here to a with offset 3 if a is unknown. Just one
    // positive term that is not the pc may remain.
    auto terms = split_symbol_terms(context, expr);
    if (!terms || terms->second || terms->first.kind == term_pc || terms->first.sign != 1) {
        return std::nullopt;
    }
    std::uint32_t kind = terms->first.kind == term_global ? 0 : 1;
    return SymbolOffset{kind, terms->constant, *terms->first.name};
}

// The form stands for (coefficient * name + addend) / divisor + offset. For an unknown a,
// (a*4+8)/2+1 first gets coefficient 4 and offset 8; the division moves the 8 to the addend and
// sets divisor 2, and the last step sets offset 1.
ScaledSymbol scale_symbol_expr(const EvalContext& context, const Expr& expr) {
    ExprValue value = evaluate_expr(expr, context);
    if (value.is_int()) {
        return scaled_constant(value.int_value);
    }
    if (expr.is_name()) {
        ScaledSymbol form;
        form.symbol_class = expr.kind == ExprKind::Symbol ? form_global : form_local;
        form.name = expr.name;
        form.coefficient = 1;
        return form;
    }
    // Only these operators can give a form; for any other the children are
    // not looked into (their forms could not change the answer, and a long
    // list literal would otherwise be walked once per element, recursively).
    if (expr.kind != ExprKind::Binary || !is_form_operator(expr.binary_op, true)) {
        return scaled_none();
    }
    auto forms = child_forms<ScaledSymbol>(
        expr, [&](const Expr& child) { return scale_symbol_expr(context, child); },
        &ScaledSymbol::symbol_class);
    if (!forms) {
        return scaled_none();
    }
    auto& [left, right] = *forms;
    bool left_const = left.symbol_class == form_constant;
    bool right_const = right.symbol_class == form_constant;
    switch (expr.binary_op) {
    case BinaryOp::Add:
    case BinaryOp::Sub:
        return offset_by_constant(expr.binary_op, left, right, left_const, right_const);
    case BinaryOp::Mul: {
        if (left_const == right_const) {
            return scaled_none();
        }
        ScaledSymbol symbolic = left_const ? right : left;
        std::int64_t k = left_const ? left.coefficient : right.coefficient;
        // Scaling is refused once an offset or a divisor other than 1 is present, so (a+4)*2 has
        // no form here, though multiply_symbol_expr accepts it.
        if (symbolic.divisor != 1 || symbolic.offset != 0) {
            return scaled_none();
        }
        symbolic.coefficient = wrapping_mul(symbolic.coefficient, k);
        symbolic.addend = wrapping_mul(symbolic.addend, k);
        return symbolic;
    }
    case BinaryOp::Div:
        // One real division is the limit: a/2/2 has no form, nor has a constant divided by a
        // symbol or a division by zero.
        if (left_const || !right_const || left.divisor != 1 || right.coefficient == 0) {
            return scaled_none();
        }
        // What was added before the division has to be divided too, so it moves into the addend
        // and the offset starts again from 0.
        left.addend = wrapping_add(left.addend, left.offset);
        left.divisor = right.coefficient;
        left.offset = 0;
        return left;
    default: return scaled_none();
    }
}

std::optional<OperandTarget> evaluate_operand_target(const EvalContext& context, const Expr& expr) {
    ScaledSymbol form = scale_symbol_expr(context, expr);
    // Plain constants are turned away along with expressions that have no form.
    if (form.symbol_class != form_global && form.symbol_class != form_local) {
        return std::nullopt;
    }
    return OperandTarget{form.symbol_class, form.name, form.coefficient, form.addend,
                         form.divisor, form.offset};
}

// The form stands for coefficient * first * second + offset, where a second class of form_constant
// means there is no second name.
SymbolProduct multiply_symbol_expr(const EvalContext& context, const Expr& expr) {
    ExprValue value = evaluate_expr(expr, context);
    if (value.is_int()) {
        return product_constant(value.int_value);
    }
    if (expr.is_name()) {
        SymbolProduct form;
        form.first_class = expr.kind == ExprKind::Symbol ? form_global : form_local;
        form.first_name = expr.name;
        form.second_class = form_constant;
        form.coefficient = 1;
        return form;
    }
    if (expr.kind != ExprKind::Binary || !is_form_operator(expr.binary_op, false)) {
        return product_none();
    }
    auto forms = child_forms<SymbolProduct>(
        expr, [&](const Expr& child) { return multiply_symbol_expr(context, child); },
        &SymbolProduct::first_class);
    if (!forms) {
        return product_none();
    }
    auto& [left, right] = *forms;
    bool left_const = left.first_class == form_constant;
    bool right_const = right.first_class == form_constant;
    switch (expr.binary_op) {
    case BinaryOp::Add:
    case BinaryOp::Sub:
        return offset_by_constant(expr.binary_op, left, right, left_const, right_const);
    case BinaryOp::Mul: {
        if (left_const != right_const) {
            SymbolProduct symbolic = left_const ? right : left;
            std::int64_t k = left_const ? left.coefficient : right.coefficient;
            // The factor reaches the offset as well: (a+4)*3 becomes coefficient 3 and offset 12.
            symbolic.coefficient = wrapping_mul(symbolic.coefficient, k);
            symbolic.offset = wrapping_mul(symbolic.offset, k);
            return symbolic;
        }
        auto plain = [](const SymbolProduct& form) {
            return form.second_class == form_constant && form.coefficient == 1 && form.offset == 0;
        };
        // Two symbolic sides multiply only if both are bare names, so a*b*c and (a+1)*b have no
        // form. The sides agree on being constant at this point, so testing the left covers both.
        if (left_const || !plain(left) || !plain(right)) {
            return product_none();
        }
        SymbolProduct product;
        // The right operand becomes the first name: a*b gives first b and second a.
        product.first_class = right.first_class;
        product.first_name = right.first_name;
        product.second_class = left.first_class;
        product.second_name = left.first_name;
        product.coefficient = 1;
        product.offset = 0;
        return product;
    }
    default: return product_none();
    }
}

std::optional<OperandTargetEx> evaluate_operand_target_ex(const EvalContext& context,
                                                          const Expr& expr) {
    SymbolProduct form = multiply_symbol_expr(context, expr);
    if (form.first_class != form_global && form.first_class != form_local) {
        return std::nullopt;
    }
    OperandTargetEx target;
    target.first_class = form.first_class;
    target.first_name = form.first_name;
    if (form.second_class == form_global || form.second_class == form_local) {
        target.second_class = form.second_class;
        target.second_name = form.second_name;
    }
    target.coefficient = form.coefficient;
    target.offset = form.offset;
    return target;
}

// When a binary expression is unknown although its left side has a value, returns the left operand
// and the span of the right one. The pointer leads into `expr`, which must outlive the result.
std::optional<std::pair<const Expr*, ExprSpan>> find_unresolved_right_operand(
    const EvalContext& context, const Expr& expr) {
    if (expr.kind != ExprKind::Binary || !evaluate_expr(expr, context).is_unknown()) {
        return std::nullopt;
    }
    ExprValue left = evaluate_expr(*expr.left, context);
    if (!left.is_int() && !left.is_reloc()) {
        return std::nullopt;
    }
    const Expr& right = *expr.right;
    bool blamed = references_undeclared_symbol(context, right);
    // A declared name can still be at fault: one that is not an assigned symbol and evaluates to a
    // relocatable value is blamed under And, Or and Xor.
    if (!blamed && right.is_name()) {
        // `name` may view this string, so it has to live until the lookup below.
        std::string qualified;
        std::string_view name = right.name;
        if (right.kind == ExprKind::LocalSymbol) {
            qualified = qualified_local_name(context.scope, right.name, context.file_global_names());
            name = qualified;
        }
        bool bitwise = expr.binary_op == BinaryOp::And || expr.binary_op == BinaryOp::Or ||
                       expr.binary_op == BinaryOp::Xor;
        blamed = !is_assigned_symbol(*context.symbols, name) && bitwise &&
                 evaluate_expr(right, context).is_reloc();
    }
    if (!blamed) {
        return std::nullopt;
    }
    return std::pair<const Expr*, ExprSpan>{expr.left.get(), right.span};
}

} // namespace asm_core
