#include "dsp-asm-core/src/dsp_eval.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "dsp-56k/src/ascii_case.hpp"

namespace dsp_asm_core {

namespace {

using dsp56k::equal_ignoring_ascii_case;

// Truncated toward zero and clamped to the signed 64-bit range; NaN is 0.
std::int64_t saturate_to_int64(double x) noexcept {
    if (std::isnan(x)) {
        return 0;
    }
    constexpr double two_pow_63 = 9223372036854775808.0;
    if (x >= two_pow_63) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (x <= -two_pow_63) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(x);
}

constexpr std::int64_t fraction_max = 0x7FFFFF;
constexpr std::int64_t fraction_min = -0x800000;

// The DSP fraction of a real: x * 2^23 rounded half away from zero and held
// to the 24-bit signed range, so 1.0 is the largest fraction ($7FFFFF) and
// never wraps to -1.0. NaN is 0. `clamped` is -1 or 1 when x lies outside
// -1.0 <= x < 1.0 (the value was held at an end), else 0.
std::int64_t dsp_fraction(double x, std::int8_t& clamped) noexcept {
    clamped = 0;
    if (std::isnan(x)) return 0;
    if (x >= 1.0) {
        clamped = 1;
        return fraction_max;
    }
    if (x < -1.0) {
        clamped = -1;
        return fraction_min;
    }
    return std::clamp(saturate_to_int64(std::round(x * 8388608.0)), fraction_min, fraction_max);
}

constexpr std::int64_t wrap(std::uint64_t bits) noexcept { return static_cast<std::int64_t>(bits); }

std::optional<std::int64_t> integer_binary(DspBinaryOp op, std::int64_t l, std::int64_t r) noexcept {
    const auto ul = static_cast<std::uint64_t>(l);
    const auto ur = static_cast<std::uint64_t>(r);
    switch (op) {
    case DspBinaryOp::Add: return wrap(ul + ur);
    case DspBinaryOp::Sub: return wrap(ul - ur);
    case DspBinaryOp::Mul: return wrap(ul * ur);
    case DspBinaryOp::Div:
        if (r == 0) return std::nullopt;
        if (l == std::numeric_limits<std::int64_t>::min() && r == -1) return l;
        return l / r;
    case DspBinaryOp::And: return wrap(ul & ur);
    case DspBinaryOp::Or: return wrap(ul | ur);
    case DspBinaryOp::Xor: return wrap(ul ^ ur);
    case DspBinaryOp::Shl: return wrap(ul << (ur & 63));
    case DspBinaryOp::Shr: return l >> (ur & 63);
    case DspBinaryOp::Eq: return l == r;
    case DspBinaryOp::Ne: return l != r;
    case DspBinaryOp::Lt: return l < r;
    case DspBinaryOp::Gt: return l > r;
    case DspBinaryOp::Le: return l <= r;
    case DspBinaryOp::Ge: return l >= r;
    }
    return std::nullopt;
}

std::optional<double> real_binary(DspBinaryOp op, double l, double r) noexcept {
    switch (op) {
    case DspBinaryOp::Add: return l + r;
    case DspBinaryOp::Sub: return l - r;
    case DspBinaryOp::Mul: return l * r;
    case DspBinaryOp::Div:
        if (r == 0.0) return std::nullopt;
        return l / r;
    case DspBinaryOp::Eq: return l == r ? 1.0 : 0.0;
    case DspBinaryOp::Ne: return l != r ? 1.0 : 0.0;
    case DspBinaryOp::Lt: return l < r ? 1.0 : 0.0;
    case DspBinaryOp::Gt: return l > r ? 1.0 : 0.0;
    case DspBinaryOp::Le: return l <= r ? 1.0 : 0.0;
    case DspBinaryOp::Ge: return l >= r ? 1.0 : 0.0;
    case DspBinaryOp::And:
    case DspBinaryOp::Or:
    case DspBinaryOp::Xor:
    case DspBinaryOp::Shl:
    case DspBinaryOp::Shr: return std::nullopt;
    }
    return std::nullopt;
}

enum class DspFunction : std::uint8_t { Cvi, Cvf, Int, Abs, Log, Sqt, Sin, Cos, Tan, Pow };

struct FunctionRow {
    std::string_view name;
    DspFunction function;
};

constexpr FunctionRow function_rows[] = {
    {"@cvi", DspFunction::Cvi}, {"@cvf", DspFunction::Cvf}, {"@int", DspFunction::Int},
    {"@abs", DspFunction::Abs}, {"@log", DspFunction::Log}, {"@sqt", DspFunction::Sqt},
    {"@sin", DspFunction::Sin}, {"@cos", DspFunction::Cos}, {"@tan", DspFunction::Tan},
    {"@pow", DspFunction::Pow},
};

std::optional<DspFunction> find_function(std::string_view name) noexcept {
    for (const FunctionRow& row : function_rows) {
        if (equal_ignoring_ascii_case(row.name, name)) {
            return row.function;
        }
    }
    return std::nullopt;
}

// The value of one node in both contexts at once: an operand's integer value
// feeds integer operators, its real value the arguments of @-functions.
struct Slot {
    std::int64_t integer;
    double real;
    DspExpr::NodeId root;  // the node whose subtree this value is
    bool has_integer;
    bool has_real;
    // The integer is the fraction of the real (a literal or a real-valued
    // @-function), so a minus sign before it negates the real first.
    bool fraction;
    // Whether a fraction inside the integer value was held at an end of its
    // range: -1 at -1.0, 1 at the largest fraction, 0 for none.
    std::int8_t clamped;
};

constexpr Slot absent_slot(DspExpr::NodeId root) noexcept {
    return {0, 0.0, root, false, false, false, 0};
}

// Of two clamp notes, the first one met.
constexpr std::int8_t first_clamp(std::int8_t a, std::int8_t b) noexcept { return a != 0 ? a : b; }

// The value of a Call over its argument slots.
Slot call_value(const DspExpr& expr, DspExpr::NodeId id, std::span<const Slot> args) {
    Slot out = absent_slot(id);
    const std::string_view name = expr.name(id);
    if (equal_ignoring_ascii_case(name, "@def")) {
        // Only a name can be tested; its operand slot holds whether it resolved.
        const bool defined = !args.empty() && expr.kind(args[0].root) == DspExprKind::Symbol &&
                             args[0].has_integer;
        out.integer = defined ? 1 : 0;
        out.real = defined ? 1.0 : 0.0;
        out.has_integer = out.has_real = true;
        return out;
    }
    // Every argument must have a real value; at most two are used.
    std::array<double, 2> values{};
    bool all_present = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!args[i].has_real) {
            all_present = false;
            break;
        }
        if (i < values.size()) {
            values[i] = args[i].real;
        }
    }
    if (all_present) {
        const std::span<const double> used(values.data(), std::min(args.size(), values.size()));
        if (auto value = eval_dsp_function(name, used)) {
            out.real = *value;
            out.has_real = true;
        }
    }
    if (equal_ignoring_ascii_case(name, "@cvi")) {
        // In integer context @cvi reads its first argument alone.
        if (!args.empty() && args[0].has_real) {
            out.integer = saturate_to_int64(std::trunc(args[0].real));
            out.has_integer = true;
        }
    } else if (out.has_real) {
        out.integer = dsp_fraction(out.real, out.clamped);
        out.has_integer = true;
        out.fraction = true;
    }
    return out;
}

// Walks the nodes in post-order with a stack of slots; the last one left is
// the root's value.
Slot evaluate(const DspExpr& expr, const DspSymbolScope& scope) {
    const auto nodes = expr.nodes();
    if (nodes.empty()) {
        return absent_slot(0);
    }
    // Most expressions fit the small stack; deep right-leaning ones move to
    // the heap as they grow.
    std::array<Slot, 32> small;
    std::vector<Slot> large;
    Slot* stack = small.data();
    std::size_t capacity = small.size();
    std::size_t top = 0;

    for (DspExpr::NodeId id = 0; id < nodes.size(); ++id) {
        const DspExprNode& node = nodes[id];
        Slot out = absent_slot(id);
        switch (node.kind) {
        case DspExprKind::Num:
            out.integer = node.number;
            out.real = static_cast<double>(node.number);
            out.has_integer = out.has_real = true;
            break;
        case DspExprKind::Float:
            out.integer = dsp_fraction(node.real, out.clamped);
            out.real = node.real;
            out.has_integer = out.has_real = true;
            out.fraction = true;
            break;
        case DspExprKind::Symbol:
            if (auto value = scope.resolve(expr.name(id))) {
                out.integer = *value;
                out.real = static_cast<double>(*value);
                out.has_integer = out.has_real = true;
            }
            break;
        case DspExprKind::Neg: {
            const Slot& operand = stack[--top];
            out.has_integer = operand.has_integer;
            out.has_real = operand.has_real;
            out.real = -operand.real;
            if (operand.fraction) {
                // -1.0 is a fraction; the negation of the largest one is not.
                out.integer = dsp_fraction(out.real, out.clamped);
                out.fraction = true;
            } else {
                out.integer = wrap(0 - static_cast<std::uint64_t>(operand.integer));
                out.clamped = operand.clamped;
            }
            break;
        }
        case DspExprKind::Not: {
            const Slot& operand = stack[--top];
            out.has_integer = operand.has_integer;
            out.integer = ~operand.integer;
            out.clamped = operand.clamped;
            break;
        }
        case DspExprKind::Binary: {
            const Slot& right = stack[--top];
            const Slot& left = stack[--top];
            if (left.has_integer && right.has_integer) {
                if (auto value = integer_binary(node.op, left.integer, right.integer)) {
                    out.integer = *value;
                    out.has_integer = true;
                    out.clamped = first_clamp(left.clamped, right.clamped);
                }
            }
            if (left.has_real && right.has_real) {
                if (auto value = real_binary(node.op, left.real, right.real)) {
                    out.real = *value;
                    out.has_real = true;
                }
            }
            break;
        }
        case DspExprKind::Call: {
            // The arguments are the slots whose subtrees lie inside this one.
            const DspExpr::NodeId start = expr.subtree_start(id);
            std::size_t first = top;
            while (first > 0 && stack[first - 1].root >= start) {
                --first;
            }
            out = call_value(expr, id, std::span<const Slot>(stack + first, top - first));
            top = first;
            break;
        }
        }
        if (top == capacity) {
            if (large.empty()) {
                large.assign(small.begin(), small.end());
            }
            large.resize(capacity * 2);
            stack = large.data();
            capacity = large.size();
        }
        stack[top++] = out;
    }
    return stack[top - 1];
}

} // namespace

std::optional<std::int64_t> eval_dsp_expr(const DspExpr& expr, const DspSymbolScope& scope) {
    const Slot value = evaluate(expr, scope);
    if (!value.has_integer) return std::nullopt;
    if (value.clamped != 0) {
        scope.fraction_saturated(value.clamped > 0 ? fraction_max : fraction_min);
    }
    return value.integer;
}

std::optional<double> eval_dsp_expr_real(const DspExpr& expr, const DspSymbolScope& scope) {
    const Slot value = evaluate(expr, scope);
    return value.has_real ? std::optional<double>(value.real) : std::nullopt;
}

std::optional<double> eval_dsp_function(std::string_view name, std::span<const double> arguments) {
    const std::optional<DspFunction> function = find_function(name);
    if (!function || arguments.empty()) {
        return std::nullopt;
    }
    const double x = arguments[0];
    switch (*function) {
    case DspFunction::Cvi:
    case DspFunction::Int: return std::trunc(x);
    case DspFunction::Cvf: return x;
    case DspFunction::Abs: return std::fabs(x);
    case DspFunction::Log: return std::log(x);
    case DspFunction::Sqt: return std::sqrt(x);
    case DspFunction::Sin: return std::sin(x);
    case DspFunction::Cos: return std::cos(x);
    case DspFunction::Tan: return std::tan(x);
    case DspFunction::Pow:
        if (arguments.size() < 2) return std::nullopt;
        return std::pow(x, arguments[1]);
    }
    return std::nullopt;
}

} // namespace dsp_asm_core
