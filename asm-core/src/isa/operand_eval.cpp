/*
 * Evaluates operand expressions and, where the result is not a plain integer, describes them as
 * symbols with signs, factors and offsets. Two mechanisms do this: TermCollector flattens sums
 * into at most two signed terms and a 32-bit constant, while fold_forms builds a form bottom-up
 * under a rule set, ScaledRules for one symbol with a divisor or ProductRules for up to two
 * multiplied symbols. An empty result means that the expression does not fit the shape asked for.
 * A thread-local pin lets a caller supply the value of one expression for a limited time, and the
 * remaining functions search a tree for names or the PC.
 */
#include "asm-core/src/isa/operand_eval.hpp"

#include <array>
#include <limits>

#include "asm-core/src/eval/evaluator.hpp"
#include "asm-core/src/model/label_names.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/model/expr_walk.hpp"
#include "asm-core/src/util/walk_stack.hpp"

namespace asm_core {

namespace {

// The kind is tested before int_value is read, so relocatable and unknown values give no result,
// just like integers outside the signed 32-bit range.
std::optional<std::int32_t> fitting_i32(const ExprValue& value) {
    if (!value.is_int() || value.int_value < std::numeric_limits<std::int32_t>::min() ||
        value.int_value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value.int_value);
}

// Adds as unsigned because signed overflow is undefined: 0x7FFFFFFF + 1 wraps to -0x80000000.
std::int32_t wrap_add32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Subtracting from unsigned zero keeps the smallest value defined: -0x80000000 negates to itself.
std::int32_t wrap_neg32(std::int32_t a) {
    return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
}

// Accumulates one expression. After a failed add or collect the contents are partial and must be
// discarded.
struct TermCollector {
    const EvalContext& context;
    // Filled in the order the terms stand in the source; the first term_count entries are valid.
    std::array<SymbolTerm, 2> terms{};
    std::size_t term_count = 0;
    std::int32_t constant = 0;

    bool add_term(SymbolTerm term) {
        // A third term is refused instead of dropped, which makes the whole split fail.
        if (term_count == terms.size()) {
            return false;
        }
        terms[term_count++] = term;
        return true;
    }

    // The value must fit 32 bits on its own; the running sum may wrap.
    bool add_constant(const ExprValue& value, std::int32_t sign) {
        auto v = fitting_i32(value);
        if (!v) {
            return false;
        }
        constant = wrap_add32(constant, sign < 0 ? wrap_neg32(*v) : *v);
        return true;
    }

    // Sums and differences are taken apart left to right; every other node
    // is one term or one constant.
    bool collect(const Expr& root) {
        struct Item {
            const Expr* expr;
            // +1 or -1, the product of the minus signs above this node.
            std::int32_t sign;
        };
        WalkStack<Item, 32> pending;
        pending.push({&root, 1});
        while (!pending.empty()) {
            auto [expr, sign] = pending.pop();
            if (expr->kind() == ExprKind::Binary &&
                (expr->binary_op() == BinaryOp::Add || expr->binary_op() == BinaryOp::Sub)) {
                // A minus flips the sign of its whole right side: in a - (b - 4), b gets -1 and 4
                // gets +1, leaving a - b + 4.
                std::int32_t right_sign = expr->binary_op() == BinaryOp::Add ? sign : -sign;
                // The right side is pushed first so that the left one is popped first, which keeps
                // the terms in source order.
                pending.push({&expr->right(), right_sign});
                pending.push({&expr->left(), sign});
                continue;
            }
            if (!collect_term(*expr, sign)) {
                return false;
            }
        }
        return true;
    }

    bool collect_term(const Expr& expr, std::int32_t sign) {
        switch (expr.kind()) {
        // The PC stays a symbolic term and is not evaluated, even where its value might be known.
        case ExprKind::Pc: return add_term({term_pc, sign, std::nullopt});
        case ExprKind::Symbol:
        case ExprKind::LocalSymbol: {
            ExprValue value = evaluate_expr(expr, context);
            // A name with an integer value, such as an equate, joins the constant and uses up no
            // term; a relocatable or unknown one is kept by name.
            if (value.is_int()) {
                return add_constant(value, sign);
            }
            std::uint32_t kind = expr.kind() == ExprKind::Symbol ? term_global : term_local;
            return add_term({kind, sign, expr.name()});
        }
        default: break;
        }
        // Inside any other node, such as a product, the PC cannot be split off as a term, so the
        // expression is refused before it is evaluated.
        if (expr_references_pc(expr)) {
            return false;
        }
        return add_constant(evaluate_expr(expr, context), sign);
    }
};

// The form of a tree, computed bottom-up in one walk. A Binary node whose
// operator can combine forms takes its value from its children's values
// (what evaluating it gives) and, when that value is not an integer, its
// form from theirs; every other node is evaluated and is a constant, a
// symbol or no form. `Rules` supplies the forms and the combination.
template <typename Rules>
auto fold_forms(const EvalContext& context, const Expr& root) -> decltype(Rules::none()) {
    using Form = decltype(Rules::none());
    // A combining node is put on the stack twice: first to schedule its children, then with
    // children_done set to merge their results.
    struct Item {
        const Expr* expr;
        bool children_done;
    };
    // A finished subtree. The value is kept beside the form so that a parent applies its operator
    // to it without evaluating the subtree again.
    struct Done {
        ExprValue value;
        Form form;
    };
    auto combines = [](const Expr& expr) {
        return expr.kind() == ExprKind::Binary && Rules::combines(expr.binary_op());
    };
    WalkStack<Item, 16> pending;
    WalkStack<Done, 8> done;
    pending.push({&root, false});
    while (!pending.empty()) {
        auto [expr, children_done] = pending.pop();
        if (!combines(*expr)) {
            ExprValue value = evaluate_expr(*expr, context);
            // An integer value takes precedence over the name: an equate becomes a constant form,
            // and only a name without an integer value becomes a symbol.
            Form form = value.is_int() ? Rules::constant(value.int_value)
                        : expr->is_name() ? Rules::name(*expr)
                                          : Rules::none();
            done.push({value, form});
            continue;
        }
        if (!children_done) {
            pending.push({expr, true});
            pending.push({&expr->right(), false});
            pending.push({&expr->left(), false});
            continue;
        }
        // The left child was finished first and so lies beneath the right one; swapping these pops
        // would reverse subtractions and divisions.
        Done right = done.pop();
        Done left = done.pop();
        ExprValue value = apply_binary_op(expr->binary_op(), left.value, right.value,
                                          section_from_context_id(context.section));
        // The value is asked first: if two names subtract to an integer, the node is a constant
        // although their forms could not be combined.
        Form form = value.is_int()                                            ? Rules::constant(value.int_value)
                    : Rules::is_none(left.form) || Rules::is_none(right.form) ? Rules::none()
                    : Rules::combine(expr->binary_op(), left.form, right.form);
        done.push({value, form});
    }
    // Exactly one result is left, the root's, because each merge pops two and pushes one.
    return done.pop().form;
}

// A symbolic form plus or minus a constant, or a constant plus a symbolic
// form: the constant moves the form's offset. Any other sum or difference
// has no form.
template <typename Form>
Form offset_by_constant(BinaryOp op, Form left, Form right, bool left_const, bool right_const) {
    // A constant form holds its number in coefficient, not in offset, hence the field read here.
    // For 4 + sym the symbol's offset becomes 4.
    if (op == BinaryOp::Add && left_const != right_const) {
        Form& symbolic = left_const ? right : left;
        const Form& constant = left_const ? left : right;
        symbolic.offset = wrapping_add(symbolic.offset, constant.coefficient);
        return symbolic;
    }
    // Only symbol minus constant passes; constant minus symbol would need a negated symbol and
    // falls through to the empty form.
    if (op == BinaryOp::Sub && !left_const && right_const) {
        left.offset = wrapping_sub(left.offset, right.coefficient);
        return left;
    }
    return Form{};
}

// Describes (coefficient * name + addend) / divisor + offset. The addend is what was added before
// the division and the offset what was added after it: (sym + 4) / 2 + 1 has addend 4, divisor 2
// and offset 1.
struct ScaledRules {
    static bool combines(BinaryOp op) {
        return op == BinaryOp::Add || op == BinaryOp::Sub || op == BinaryOp::Mul ||
               op == BinaryOp::Div;
    }
    static ScaledSymbol none() { return ScaledSymbol{}; }
    static bool is_none(const ScaledSymbol& form) { return form.symbol_class == form_none; }
    static ScaledSymbol constant(std::int64_t value) {
        ScaledSymbol form;
        form.symbol_class = form_constant;
        form.coefficient = value;
        return form;
    }
    static ScaledSymbol name(const Expr& expr) {
        ScaledSymbol form;
        form.symbol_class = expr.kind() == ExprKind::Symbol ? form_global : form_local;
        form.name = expr.name();
        form.coefficient = 1;
        return form;
    }
    static ScaledSymbol combine(BinaryOp op, ScaledSymbol left, ScaledSymbol right) {
        bool left_const = left.symbol_class == form_constant;
        bool right_const = right.symbol_class == form_constant;
        switch (op) {
        case BinaryOp::Add:
        case BinaryOp::Sub: return offset_by_constant(op, left, right, left_const, right_const);
        case BinaryOp::Mul: {
            if (left_const == right_const) {
                return none();
            }
            ScaledSymbol symbolic = left_const ? right : left;
            std::int64_t k = left_const ? left.coefficient : right.coefficient;
            // Scaling is accepted only while no offset or divisor is set, so sym * 2 + 4 has a
            // form but (sym + 4) * 2 has none.
            if (symbolic.divisor != 1 || symbolic.offset != 0) {
                return none();
            }
            symbolic.coefficient = wrapping_mul(symbolic.coefficient, k);
            // The addend can be nonzero here only after a division by 1, which leaves the divisor
            // at 1: (sym + 4) / 1 * 2 gives coefficient 2 and addend 8.
            symbolic.addend = wrapping_mul(symbolic.addend, k);
            return symbolic;
        }
        case BinaryOp::Div:
            // Only a symbol over a nonzero constant has a form. There is room for one divisor, so
            // sym / 2 / 2 is refused.
            if (left_const || !right_const || left.divisor != 1 || right.coefficient == 0) {
                return none();
            }
            // The pending offset moves inside the division before it is cleared: (sym + 4) / 2
            // turns offset 4 into addend 4 with offset 0.
            left.addend = wrapping_add(left.addend, left.offset);
            left.divisor = right.coefficient;
            left.offset = 0;
            return left;
        default: return none();
        }
    }
};

// Describes coefficient * first * second + offset, where a second_class of form_constant means
// that there is no second factor. Division does not combine here, so a quotient without an integer
// value has no form.
struct ProductRules {
    static bool combines(BinaryOp op) {
        return op == BinaryOp::Add || op == BinaryOp::Sub || op == BinaryOp::Mul;
    }
    static SymbolProduct none() { return SymbolProduct{}; }
    static bool is_none(const SymbolProduct& form) { return form.first_class == form_none; }
    static SymbolProduct constant(std::int64_t value) {
        SymbolProduct form;
        form.first_class = form_constant;
        form.coefficient = value;
        return form;
    }
    static SymbolProduct name(const Expr& expr) {
        SymbolProduct form;
        form.first_class = expr.kind() == ExprKind::Symbol ? form_global : form_local;
        form.first_name = expr.name();
        form.second_class = form_constant;
        form.coefficient = 1;
        return form;
    }
    static SymbolProduct combine(BinaryOp op, SymbolProduct left, SymbolProduct right) {
        bool left_const = left.first_class == form_constant;
        bool right_const = right.first_class == form_constant;
        switch (op) {
        case BinaryOp::Add:
        case BinaryOp::Sub: return offset_by_constant(op, left, right, left_const, right_const);
        case BinaryOp::Mul: {
            if (left_const != right_const) {
                SymbolProduct symbolic = left_const ? right : left;
                std::int64_t k = left_const ? left.coefficient : right.coefficient;
                symbolic.coefficient = wrapping_mul(symbolic.coefficient, k);
                // Unlike in ScaledRules, the offset is multiplied out: (sym + 4) * 2 becomes
                // coefficient 2 and offset 8.
                symbolic.offset = wrapping_mul(symbolic.offset, k);
                return symbolic;
            }
            // A bare name: no second factor, no scale and no offset. Anything more would need
            // cross terms or a third factor, which the form cannot hold.
            auto plain = [](const SymbolProduct& form) {
                return form.second_class == form_constant && form.coefficient == 1 && form.offset == 0;
            };
            // Both sides are constant or both are symbolic at this point, so testing left_const
            // alone rules out the constant pair.
            if (left_const || !plain(left) || !plain(right)) {
                return none();
            }
            SymbolProduct product;
            // The right factor becomes the first: a * b is stored as first b, second a.
            product.first_class = right.first_class;
            product.first_name = right.first_name;
            product.second_class = left.first_class;
            product.second_name = left.first_name;
            product.coefficient = 1;
            product.offset = 0;
            return product;
        }
        default: return none();
        }
    }
};

// The pin of the innermost live PinnedOperandValue; empty when none lives.
constinit thread_local PinnedOperandValue::Pin pinned_operand_slot{};

} // namespace

ExprValue evaluate_operand_expression(const Expr& expr, const EvalContext& context) {
    const PinnedOperandValue::Pin& pin = pinned_operand_slot;
    // Matched by address, not by content: an equal expression elsewhere, or the same one under
    // another context, is evaluated normally. An empty slot holds null pointers and matches
    // nothing.
    if (pin.expr == &expr && pin.context == &context) {
        return pin.value;
    }
    // Most operand expressions are a number: read without the evaluator.
    switch (expr.kind()) {
    case ExprKind::Int: return ExprValue::integer(expr.int_value());
    // An omitted expression counts as 0.
    case ExprKind::Empty: return ExprValue::integer(0);
    default: return evaluate_expr(expr, context);
    }
}

// Saves the current pin before replacing it, so pins nest and must be destroyed in reverse order
// of creation. The slot keeps only the addresses of expr and context, so both have to outlive the
// pin. With a recorder in the context no pin is set.
PinnedOperandValue::PinnedOperandValue(const EvalContext& context, const Expr& expr,
                                       const ExprValue& value) noexcept
    : previous_(pinned_operand_slot) {
    if (context.recorder == nullptr) {
        pinned_operand_slot = {&context, &expr, value};
    }
}

PinnedOperandValue::~PinnedOperandValue() {
    // Also correct where the constructor set no pin, since previous_ then equals what the slot
    // already held.
    pinned_operand_slot = previous_;
}

// Global and local names both count; the PC does not.
bool expr_references_symbol(const Expr& expr) {
    auto hit = [](const Expr& node) { return node.is_name(); };
    return find_expr_node(expr, hit) != nullptr;
}

bool expr_references_pc(const Expr& expr) {
    auto hit = [](const Expr& node) { return node.kind() == ExprKind::Pc; };
    return find_expr_node(expr, hit) != nullptr;
}

// True as soon as one name has no entry in the symbol table. Presence alone is tested, so a symbol
// that is entered but has no value yet counts as declared.
bool references_undeclared_symbol(const EvalContext& context, const Expr& expr) {
    const SymbolTable& symbols = *context.symbols;
    std::string qualified;
    auto hit = [&](const Expr& node) {
        if (node.kind() == ExprKind::Symbol) {
            return symbols.symbols.empty() || !symbols.symbols.contains(node.name());
        }
        if (node.kind() == ExprKind::LocalSymbol) {
            // Locals are stored under a name qualified by their scope, so the bare spelling would
            // not be found. The buffer is shared by all nodes of the walk.
            write_qualified_local_name(context.scope, node.name(), context.file_global_names(),
                                       qualified);
            return symbols.symbols.empty() || !symbols.symbols.contains(qualified);
        }
        return false;
    };
    return find_expr_node(expr, hit) != nullptr;
}

void append_expr_symbol_names(const Expr& expr, std::string_view scope, bool file_global,
                              std::vector<std::string>& names) {
    auto hit = [&](const Expr& node) {
        if (node.kind() == ExprKind::Symbol) {
            names.emplace_back(node.name());
        } else if (node.kind() == ExprKind::LocalSymbol) {
            names.push_back(qualified_local_name(scope, node.name(), file_global));
        }
        // Never reporting a hit keeps the walk going through the whole tree. A name used twice is
        // appended twice.
        return false;
    };
    find_expr_node(expr, hit);
}

// Looks only at global names in the imported set. Such a name is passed over when the table gives
// it a real, absolute and unexported definition; without an entry, or as a placeholder, it counts
// as relocatable.
std::optional<std::string_view> first_relocatable_symbol_in_expr(const Expr& expr,
                                                                 const SymbolTable& symbols) {
    if (symbols.imported.empty()) {
        return std::nullopt;
    }
    std::optional<std::string_view> found;
    auto hit = [&](const Expr& node) {
        if (node.kind() != ExprKind::Symbol || !contains_name(symbols.imported, node.name())) {
            return false;
        }
        const Symbol* symbol = lookup_symbol(symbols, node.name());
        if (symbol == nullptr || symbol->placeholder || !symbol->section.is_absolute() ||
            symbol->exported) {
            // Stops the walk, so the result is the first match in walk order.
            found = node.name();
            return true;
        }
        return false;
    };
    find_expr_node(expr, hit);
    return found;
}

// Fails for a plain constant as well, because at least one symbol or PC term is required. For a -
// b + 4 the result is a with +1, b with -1 and constant 4.
std::optional<SymbolTerms> split_symbol_terms(const EvalContext& context, const Expr& expr) {
    TermCollector collector{context, {}, 0, 0};
    if (!collector.collect(expr) || collector.term_count == 0) {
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

// Tries the direct shapes name, name ± constant and constant + name first, then the general split.
// The direct shapes do not evaluate the name, so even one with an integer value is returned as a
// symbol; the general split would fold it into the constant.
std::optional<SymbolOffset> split_symbol_offset(const EvalContext& context, const Expr& expr) {
    auto name_kind = [](const Expr& node) -> std::uint32_t {
        return node.kind() == ExprKind::LocalSymbol ? 1 : 0;
    };
    if (expr.is_name()) {
        return SymbolOffset{name_kind(expr), 0, expr.name()};
    }
    if (expr.kind() != ExprKind::Binary ||
        (expr.binary_op() != BinaryOp::Add && expr.binary_op() != BinaryOp::Sub)) {
        return std::nullopt;
    }
    bool is_add = expr.binary_op() == BinaryOp::Add;
    if (auto k = fitting_i32(evaluate_expr(expr.right(), context)); k && expr.left().is_name()) {
        return SymbolOffset{name_kind(expr.left()), is_add ? *k : wrap_neg32(*k), expr.left().name()};
    }
    // Addition only: 4 - sym is no symbol plus offset.
    if (is_add) {
        if (auto k = fitting_i32(evaluate_expr(expr.left(), context)); k && expr.right().is_name()) {
            return SymbolOffset{name_kind(expr.right()), *k, expr.right().name()};
        }
    }
    auto terms = split_symbol_terms(context, expr);
    // Exactly one term with a plus sign may remain, and not the PC, which has no name; the
    // dereference of the name below relies on that.
    if (!terms || terms->second || terms->first.kind == term_pc || terms->first.sign != 1) {
        return std::nullopt;
    }
    // The result numbers names 0 for global and 1 for local, so the term kind has to be
    // translated.
    std::uint32_t kind = terms->first.kind == term_global ? 0 : 1;
    return SymbolOffset{kind, terms->constant, *terms->first.name};
}

ScaledSymbol scale_symbol_expr(const EvalContext& context, const Expr& expr) {
    return fold_forms<ScaledRules>(context, expr);
}

std::optional<OperandTarget> evaluate_operand_target(const EvalContext& context, const Expr& expr) {
    ScaledSymbol form = scale_symbol_expr(context, expr);
    // Rejects the constant form as well as the empty one: a target needs a symbol.
    if (form.symbol_class != form_global && form.symbol_class != form_local) {
        return std::nullopt;
    }
    return OperandTarget{form.symbol_class, form.name, form.coefficient, form.addend,
                         form.divisor, form.offset};
}

SymbolProduct multiply_symbol_expr(const EvalContext& context, const Expr& expr) {
    return fold_forms<ProductRules>(context, expr);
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
    // Without a second factor the target's second fields keep their defaults, and form_constant is
    // not passed on.
    if (form.second_class == form_global || form.second_class == form_local) {
        target.second_class = form.second_class;
        target.second_name = form.second_name;
    }
    target.coefficient = form.coefficient;
    target.offset = form.offset;
    return target;
}

// When a binary expression is unknown although its left side has a value, returns that left side
// and the span of the right side, provided the right side can be blamed. The returned pointer
// refers into the caller's tree.
std::optional<std::pair<const Expr*, ExprSpan>> find_unresolved_right_operand(
    const EvalContext& context, const Expr& expr) {
    if (expr.kind() != ExprKind::Binary || !evaluate_expr(expr, context).is_unknown()) {
        return std::nullopt;
    }
    ExprValue left = evaluate_expr(expr.left(), context);
    if (!left.is_int() && !left.is_reloc()) {
        return std::nullopt;
    }
    const Expr& right = expr.right();
    bool blamed = references_undeclared_symbol(context, right);
    if (!blamed && right.is_name()) {
        // Declared outside the branch below because `name` may view this string until the lookup
        // is done.
        std::string qualified;
        std::string_view name = right.name();
        if (right.kind() == ExprKind::LocalSymbol) {
            qualified = qualified_local_name(context.scope, right.name(), context.file_global_names());
            name = qualified;
        }
        bool bitwise = expr.binary_op() == BinaryOp::And || expr.binary_op() == BinaryOp::Or ||
                       expr.binary_op() == BinaryOp::Xor;
        // A declared name is blamed only for AND, OR and XOR, when it is relocatable and not an
        // assigned symbol: 4 & label, for example.
        blamed = !is_assigned_symbol(*context.symbols, name) && bitwise &&
                 evaluate_expr(right, context).is_reloc();
    }
    if (!blamed) {
        return std::nullopt;
    }
    return std::pair<const Expr*, ExprSpan>{&expr.left(), right.span};
}

} // namespace asm_core
