/*
 * Turns parsed DSP expressions, operands and statements, and the contents of a diagnostic sink,
 * into plain text that a test can compare with an expected string. A statement is written from the
 * outside in: its label, then a directive or an instruction, whose operands go through the operand
 * overload and from there to the expression overload. Enumerators become words by indexing small
 * tables, so each table has to keep the order of its enum. Nothing is shared between calls; each
 * returns a new string.
 */
#include "dsp-asm-core/tests/dsp_test_support.hpp"

#include <charconv>
#include <iterator>
#include <variant>

namespace dsp_asm_core::testing {

namespace {

// Indexed by the numeric value of a node's op, so the order must follow that enum. There are 15
// names, and an operator with the value 15 or more would read past the end.
constexpr std::string_view op_names[] = {"Add", "Sub", "Mul", "Div", "And", "Or", "Xor", "Shl",
                                         "Shr", "Eq",  "Ne",  "Lt",  "Gt",  "Le", "Ge"};

// Without a precision, std::to_chars writes the shortest digits that read back as the same double,
// whatever the locale: 0.5 gives "0.5". The longest such text has 24 characters, so 32 always
// suffice and the error code needs no check. No terminating zero is written, hence the end taken
// from r.ptr.
std::string real_text(double value) {
    char digits[32];
    const auto r = std::to_chars(digits, std::end(digits), value);
    return std::string(digits, r.ptr);
}

std::string space_text(std::optional<DspMemorySpace> space) {
    if (!space) return "-";
    constexpr std::string_view letters[] = {"P", "X", "Y", "L"};
    return std::string(letters[static_cast<int>(*space)]);
}

std::string force_text(DspForce force) {
    constexpr std::string_view names[] = {"Auto", "Short", "Long"};
    return std::string(names[static_cast<int>(force)]);
}

// Only Absolute prints the address expression; the other modes print the register number, so
// register 3 in the mode with value 3 gives "PostIncrement 3".
std::string address_text(const DspAddress& address) {
    constexpr std::string_view modes[] = {"Absolute",      "Indirect",       "PreDecrement",
                                          "PostIncrement", "PostDecrement",  "PostIncrementN",
                                          "PostDecrementN", "Indexed"};
    std::string out(modes[static_cast<int>(address.mode)]);
    out += ' ';
    out += address.mode == DspAddressMode::Absolute ? describe(address.value)
                                                    : std::to_string(address.reg);
    return out;
}

// An empty list gives "[]", since the separator is written only before the second and later
// values.
std::string list_text(const std::vector<DspExpr>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        out += describe(values[i]);
    }
    return out + "]";
}

std::string directive_text(const DspDirective& directive) {
    using D = DspDirective;
    // The last branch takes whatever alternative has no branch of its own. A newly added directive
    // form therefore still compiles and prints as "Ignored" until it gets one.
    return std::visit(
        [](const auto& d) -> std::string {
            using T = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<T, D::Equ>) {
                return "Equ " + describe(d.value);
            } else if constexpr (std::is_same_v<T, D::Org>) {
                return "Org " + space_text(d.space) + " " + describe(d.address);
            } else if constexpr (std::is_same_v<T, D::Dc>) {
                return "Dc " + space_text(d.space) + " " + list_text(d.values);
            } else if constexpr (std::is_same_v<T, D::Ds>) {
                return "Ds " + space_text(d.space) + " " + describe(d.count);
            } else if constexpr (std::is_same_v<T, D::Dsm>) {
                return "Dsm " + space_text(d.space) + " " + describe(d.size);
            } else if constexpr (std::is_same_v<T, D::Bsc>) {
                return "Bsc " + space_text(d.space) + " " + describe(d.count) + " " +
                       describe(d.value);
            } else if constexpr (std::is_same_v<T, D::Align>) {
                return "Align " + describe(d.boundary);
            } else if constexpr (std::is_same_v<T, D::RsSet>) {
                return "RsSet " + (d.value ? describe(*d.value) : std::string("-"));
            } else if constexpr (std::is_same_v<T, D::Rs>) {
                return "Rs " + describe(d.words);
            } else if constexpr (std::is_same_v<T, D::End>) {
                return "End";
            } else {
                return "Ignored";
            }
        },
        directive.form);
}

} // namespace

// Walks the nodes once from index 0 upwards, which works only if operands are stored before the
// node that uses them. For the nodes 1, x, Add the stack holds "1", then "1" and "x", then only
// "Add(1,x)", which is the result. An expression without nodes gives an empty string.
std::string describe(const DspExpr& expr) {
    // Post-order: each node's operands are the last texts on the stack.
    std::vector<std::string> stack;
    const auto nodes = expr.nodes();
    for (DspExpr::NodeId id = 0; id < nodes.size(); ++id) {
        const DspExprNode& node = nodes[id];
        switch (node.kind) {
        case DspExprKind::Num:
            stack.push_back(std::to_string(node.number));
            break;
        case DspExprKind::Float:
            stack.push_back("Float(" + real_text(node.real) + ")");
            break;
        case DspExprKind::Symbol:
            stack.emplace_back(expr.name(id));
            break;
        case DspExprKind::Neg:
        case DspExprKind::Not:
            // A unary node wraps the top text in place, so the depth of the stack stays the same.
            stack.back() = (node.kind == DspExprKind::Neg ? "Neg(" : "Not(") + stack.back() + ")";
            break;
        case DspExprKind::Binary: {
            // The right operand was pushed last and so comes off first; taking them the other way
            // round would turn Sub(5,2) into Sub(2,5).
            std::string right = std::move(stack.back());
            stack.pop_back();
            stack.back() = std::string(op_names[static_cast<int>(node.op)]) + "(" +
                           stack.back() + "," + right + ")";
            break;
        }
        case DspExprKind::Call: {
            // The arguments are the last argc texts, in the order they were pushed. With four
            // texts and argc 2, the texts at 2 and 3 are joined and the stack shrinks to two
            // before the call's own text goes on. A call without arguments leaves the stack alone
            // and gives "Call(name)".
            const std::size_t argc = expr.arguments(id).size();
            std::string text = "Call(" + std::string(expr.name(id));
            for (std::size_t i = stack.size() - argc; i < stack.size(); ++i) {
                text += "," + stack[i];
            }
            stack.resize(stack.size() - argc);
            stack.push_back(text + ")");
            break;
        }
        }
    }
    return stack.empty() ? std::string() : stack.back();
}

std::string describe(const DspOperand& operand) {
    return std::visit(
        [](const auto& o) -> std::string {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, DspOperand::Register>) {
                return "Register " + o.name;
            } else if constexpr (std::is_same_v<T, DspOperand::Immediate>) {
                return "Immediate " + force_text(o.force) + " " + describe(o.value);
            } else if constexpr (std::is_same_v<T, DspOperand::Memory>) {
                return "Memory " + space_text(o.space) + " " + force_text(o.force) + " " +
                       address_text(o.address);
            } else {
                return "Expression " + describe(o.value);
            }
        },
        operand.form);
}

std::string describe(const DspStatement& statement) {
    std::string out = statement.label ? *statement.label + ": " : std::string();
    if (std::holds_alternative<DspStatement::Empty>(statement.body)) {
        return out + "Empty";
    }
    if (const auto* directive = std::get_if<DspDirective>(&statement.body)) {
        return out + directive_text(*directive);
    }
    // Empty and directive bodies have returned by now. std::get would throw if the body held yet
    // another alternative, so a new kind of body needs its own test above.
    const auto& instruction = std::get<DspStatement::Instruction>(statement.body);
    out += instruction.mnemonic;
    // Each group gets its own brackets, so that operands of different groups can be told apart:
    // "[a, b] [c]" is two groups, "[a, b, c]" one.
    for (const auto& group : instruction.groups) {
        out += " [";
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (i > 0) out += ", ";
            out += describe(group[i]);
        }
        out += "]";
    }
    return out;
}

std::vector<std::string> messages(const DspDiagnosticSink& sink) {
    std::vector<std::string> out;
    for (const DspDiagnostic& d : sink.items()) {
        out.push_back(std::to_string(d.line) + ": " + d.message);
    }
    return out;
}

} // namespace dsp_asm_core::testing
