/*
 * Turns parsed DSP56000 operands into checked numbers, registers and effective addresses, or into
 * an error carrying the text for the user. Expression values come through
 * evaluate_dsp_operand_expr, which needs a symbol scope, and the address paths then pass them to
 * check_dsp_range. Results travel as DspLowered, so a failure is handed up unchanged by each
 * reader that calls another. The one exception is an operand written as the wrong kind: it is
 * noted in a DspKindRefusal while its value is still returned, so the caller has to look at both.
 * Nothing here keeps state between calls.
 */
#include "dsp-asm-core/src/dsp_operand_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "dsp-asm-core/src/dsp_eval.hpp"

namespace dsp_asm_core {

namespace {

using dsp56k::DspEa;
using dsp56k::DspEaMode;
using dsp56k::DspRegister;
using dsp56k::DspRegisterKind;

// The value as the range messages show it: its low 32 bits when it fits 32
// bits as a signed or an unsigned number, else its whole 64-bit pattern.
std::uint64_t shown_value(std::int64_t value) noexcept {
    // The bounds run from the lowest signed to the highest unsigned 32-bit number, so -1 shows as
    // FFFFFFFF, while $100000000 lies outside them and keeps all its digits.
    constexpr std::int64_t low = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t high = std::numeric_limits<std::uint32_t>::max();
    const auto pattern = static_cast<std::uint64_t>(value);
    return value >= low && value <= high ? (pattern & 0xFFFFFFFFu) : pattern;
}

// How each kind of value is written, and the refusal of one written
// otherwise.
struct ValueKindRule {
    bool immediate;
    std::string_view refusal;
};

// Indexed by the numeric value of DspValueKind, so the rows must stay in the enumerators' order.
// The assertion below compares the row count with Address, not the order.
constexpr ValueKindRule value_kind_rules[] = {
    {true, "bit number must be written as an immediate (#)"},
    {true, "mask must be written as an immediate (#)"},
    {false, "expected an address, not an immediate (#)"},
};
static_assert(std::size(value_kind_rules) == static_cast<std::size_t>(DspValueKind::Address) + 1);

} // namespace

std::string dsp_first_unresolved_name(const DspExpr& expr, const DspSymbolScope& scope) {
    // Post-order keeps the symbols of a left operand before those of the
    // right one, so node order is a depth-first, left-to-right search. The
    // name reported is the first that has no value: a known name before it
    // is not what is missing.
    const auto nodes = expr.nodes();
    for (DspExpr::NodeId id = 0; id < nodes.size(); ++id) {
        if (nodes[id].kind == DspExprKind::Symbol && !scope.resolve(expr.name(id))) {
            return std::string(expr.name(id));
        }
    }
    return {};
}

DspLowered<std::int64_t> evaluate_dsp_operand_expr(const DspExpr& expr,
                                                  const DspSymbolScope& scope) {
    if (const auto value = eval_dsp_expr(expr, scope)) {
        return *value;
    }
    // The tree is walked for a name only once evaluation has failed. The name stays empty when the
    // symbols all resolve and the arithmetic itself has no result.
    return std::unexpected(DspLowerError{DspLowerErrorKind::UnresolvedSymbol,
                                         dsp_first_unresolved_name(expr, scope), {}});
}

DspLowered<std::uint32_t> check_dsp_range(std::string_view name, std::int64_t value,
                                          std::uint64_t limit) {
    // One unsigned comparison rejects both ends: -1 becomes the largest 64-bit number and exceeds
    // $FFFF just as $10000 does. The narrowing below loses nothing as long as `limit` itself fits
    // 32 bits.
    if (static_cast<std::uint64_t>(value) <= limit) {
        return static_cast<std::uint32_t>(value);
    }
    return std::unexpected(DspLowerError::bad_operands(
        fmt::format("{} out of range: ${:X} exceeds ${:X}", name, shown_value(value), limit)));
}

DspLowered<std::uint32_t> read_dsp_address(const DspExpr& expr, const DspSymbolScope& scope) {
    const auto value = evaluate_dsp_operand_expr(expr, scope);
    if (!value) return std::unexpected(value.error());
    return check_dsp_range("address", *value, dsp_address_limit);
}

DspLowered<DspRegister> read_dsp_register(const DspOperand& operand) {
    const auto* reg = std::get_if<DspOperand::Register>(&operand.form);
    if (reg == nullptr) {
        // A bare word gets a message that quotes it; other forms, such as an immediate, have no
        // name to quote.
        if (const auto name = dsp_bare_name(operand)) {
            return std::unexpected(DspLowerError::bad_operands("not a register: " + std::string(*name)));
        }
        return std::unexpected(DspLowerError::bad_operands("expected a register operand"));
    }
    // Having the Register form is not enough: the name must also classify, and a failure reads the
    // same as for a bare word.
    if (const auto found = dsp56k::classify_dsp_register(reg->name)) {
        return *found;
    }
    return std::unexpected(DspLowerError::bad_operands("not a register: " + reg->name));
}

DspLowered<std::int64_t> read_dsp_value(const DspOperand& operand, DspValueKind kind,
                                        const DspSymbolScope& scope, DspKindRefusal& refusal) {
    const ValueKindRule& rule = value_kind_rules[static_cast<std::size_t>(kind)];
    const DspExpr* expr = nullptr;
    // Kept beyond the choice of expression, because the kind check below needs to know whether #
    // was written.
    const auto* immediate = std::get_if<DspOperand::Immediate>(&operand.form);
    if (immediate != nullptr) {
        expr = &immediate->value;
    } else if (const auto* expression = std::get_if<DspOperand::Expression>(&operand.form)) {
        expr = &expression->value;
    } else if (const auto* memory = std::get_if<DspOperand::Memory>(&operand.form);
               memory != nullptr && !memory->space &&
               memory->address.mode == DspAddressMode::Absolute) {
        // An address with a space, such as x:$10, or with a register mode leaves `expr` null and
        // is refused outright.
        expr = &memory->address.value;
    }
    if (expr == nullptr) {
        return std::unexpected(DspLowerError::bad_operands("expected a value operand"));
    }
    // Refuses either mismatch: a bare 5 as a bit number, or #5 as an address. Both still yield 5,
    // so a successful result alone does not mean the operand was acceptable.
    if ((immediate != nullptr) != rule.immediate) {
        refusal.note(DspLowerError::bad_operands(std::string(rule.refusal)));
    }
    // No range is applied here; the caller must check the value against its own field.
    return evaluate_dsp_operand_expr(*expr, scope);
}

DspLowered<std::uint32_t> read_dsp_immediate24(const DspExpr& expr, const DspSymbolScope& scope,
                                               std::string_view name) {
    const auto value = evaluate_dsp_operand_expr(expr, scope);
    if (!value) return std::unexpected(value.error());
    // Signed and unsigned readings share the 24 bits: -1 and $FFFFFF both give $FFFFFF, and
    // -$800000 gives $800000. The message below prints the rejected value in decimal, so $1000000
    // appears as 16777216.
    if (*value >= -0x800000 && *value <= 0xFFFFFF) {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(*value) & 0xFFFFFF);
    }
    return std::unexpected(DspLowerError::bad_operands(
        fmt::format("{} out of range: {} does not fit $FFFFFF", name, *value)));
}

DspEa dsp_register_ea(const DspAddress& address) noexcept {
    DspEaMode mode = DspEaMode::Indirect;
    // Absolute falls in with Indirect and its address expression is dropped, so a caller must
    // handle Absolute first, as lower_dsp_ea does.
    switch (address.mode) {
    case DspAddressMode::Absolute:
    case DspAddressMode::Indirect: mode = DspEaMode::Indirect; break;
    case DspAddressMode::PreDecrement: mode = DspEaMode::PreDecrement; break;
    case DspAddressMode::PostIncrement: mode = DspEaMode::PostIncrement; break;
    case DspAddressMode::PostDecrement: mode = DspEaMode::PostDecrement; break;
    case DspAddressMode::PostIncrementN: mode = DspEaMode::PostIncrementN; break;
    case DspAddressMode::PostDecrementN: mode = DspEaMode::PostDecrementN; break;
    case DspAddressMode::Indexed: mode = DspEaMode::Indexed; break;
    }
    return DspEa{mode, address.reg, 0};
}

DspLowered<DspEa> lower_dsp_ea(const DspOperand::Memory& memory, const DspSymbolScope& scope) {
    if (memory.address.mode != DspAddressMode::Absolute) {
        return dsp_register_ea(memory.address);
    }
    // The 16-bit check comes before the force is looked at, so $10000 is reported as an "address"
    // even when a short form was forced.
    const auto address = read_dsp_address(memory.address.value, scope);
    if (!address) return std::unexpected(address.error());
    switch (memory.force) {
    case DspForce::Short: {
        // A written < never truncates: the short field holds six bits.
        const auto short_address = check_dsp_range("short address", *address,
                                                   dsp_short_address_limit);
        if (!short_address) return std::unexpected(short_address.error());
        return DspEa::absolute_short(*short_address);
    }
    case DspForce::Long: return DspEa::absolute_long(*address);
    case DspForce::Auto: break;
    }
    // Without a force, $3F becomes short if the scope allows it and $40 becomes long; neither case
    // is an error.
    if (*address <= dsp_short_address_limit && scope.short_addressing()) {
        return DspEa::absolute_short(*address);
    }
    return DspEa::absolute_long(*address);
}

std::optional<std::string_view> dsp_bare_name(const DspOperand& operand) noexcept {
    const auto* expression = std::get_if<DspOperand::Expression>(&operand.form);
    if (expression == nullptr) return std::nullopt;
    return dsp_lone_symbol(expression->value);
}

std::optional<std::string_view> dsp_lone_symbol(const DspExpr& expr) noexcept {
    // The count is tested first, so node 0 is asked for only when it exists. An expression like
    // name+1 has more nodes and gives no name.
    if (expr.node_count() == 1 && expr.kind(0) == DspExprKind::Symbol) {
        return expr.name(0);
    }
    return std::nullopt;
}

std::optional<dsp56k::DspSpace> dsp_space_of(DspMemorySpace space) noexcept {
    switch (space) {
    case DspMemorySpace::X: return dsp56k::DspSpace::X;
    case DspMemorySpace::Y: return dsp56k::DspSpace::Y;
    case DspMemorySpace::P: return dsp56k::DspSpace::P;
    // L has no single counterpart among the spaces returned here, so callers must deal with the
    // empty result.
    case DspMemorySpace::L: break;
    }
    return std::nullopt;
}

bool is_dsp_control_register(DspRegister reg) noexcept {
    // Decided by kind alone, whatever the register's number. A kind not listed, including one
    // added later, counts as no control register.
    switch (reg.kind) {
    case DspRegisterKind::M:
    case DspRegisterKind::Sr:
    case DspRegisterKind::Omr:
    case DspRegisterKind::Sp:
    case DspRegisterKind::Ssh:
    case DspRegisterKind::Ssl:
    case DspRegisterKind::La:
    case DspRegisterKind::Lc: return true;
    default: return false;
    }
}

} // namespace dsp_asm_core
