#pragma once

// The rules by which the instruction lowering reads parsed operands:
// registers, values, 24-bit immediates, range checks and effective
// addresses. Every failure is a DspLowerError with the message the user sees.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "dsp-56k/src/dsp_ea.hpp"
#include "dsp-56k/src/dsp_register.hpp"
#include "dsp-asm-core/src/dsp_expr.hpp"
#include "dsp-asm-core/src/dsp_lower_error.hpp"
#include "dsp-asm-core/src/dsp_statement.hpp"
#include "dsp-asm-core/src/dsp_symbol_scope.hpp"

namespace dsp_asm_core {

template <typename T>
using DspLowered = std::expected<T, DspLowerError>;

// The highest address of X, Y and P memory and of a short (6-bit) address.
inline constexpr std::uint64_t dsp_address_limit = 0xFFFF;
inline constexpr std::uint64_t dsp_short_address_limit = 0x3F;

// The first name of an expression that has no value in `scope`, searching
// depth first and left to right; empty when every name has one (known/0).
std::string dsp_first_unresolved_name(const DspExpr& expr, const DspSymbolScope& scope);

// The value of an expression; when it has none, UnresolvedSymbol with the
// first name without a value (empty when every name has one).
DspLowered<std::int64_t> evaluate_dsp_operand_expr(const DspExpr& expr,
                                                  const DspSymbolScope& scope);

// "{name} out of range: ${value} exceeds ${limit}" unless the whole value,
// read as an unsigned 64-bit number, is at most `limit`. So a negative value
// is out of range, and so is one whose low 32 bits would fit.
DspLowered<std::uint32_t> check_dsp_range(std::string_view name, std::int64_t value,
                                          std::uint64_t limit);

// An absolute address: evaluated and below $10000.
DspLowered<std::uint32_t> read_dsp_address(const DspExpr& expr, const DspSymbolScope& scope);

// A Register operand that names a register. Any other bare name ("x3") is
// "not a register".
DspLowered<dsp56k::DspRegister> read_dsp_register(const DspOperand& operand);

// What an instruction reads a value operand as. A bit number and an
// ANDI/ORI mask are written as immediates (#value); a DO loop end and a bit
// jump's address as addresses (a bare expression or an absolute address
// without a space).
enum class DspValueKind : std::uint8_t { BitNumber = 0, Mask = 1, Address = 2 };

// The first value operand a lowering read although it was written as
// another kind than its instruction takes. The reader notes it and reads
// the value all the same, so that every other fault of the line, the
// encoder's among them, is reported before it.
class DspKindRefusal {
public:
    void note(DspLowerError error) {
        if (!error_)
            error_ = std::move(error);
    }
    const std::optional<DspLowerError>& error() const noexcept { return error_; }

private:
    std::optional<DspLowerError> error_;
};

// A bit number, an ANDI/ORI mask, a jump or loop-end address: #value, a
// bare expression or an absolute address without a space. One written as
// another kind than `kind` is noted in `refusal`.
DspLowered<std::int64_t> read_dsp_value(const DspOperand& operand, DspValueKind kind,
                                        const DspSymbolScope& scope, DspKindRefusal& refusal);

// A 24-bit immediate: 0 to $FFFFFF, or -$800000 to -1 as its two's
// complement. `name` is "immediate" or "movep immediate" in the message.
DspLowered<std::uint32_t> read_dsp_immediate24(const DspExpr& expr, const DspSymbolScope& scope,
                                               std::string_view name);

// The effective address of a Memory operand whose space the caller checked.
// A written force decides between the short and the long absolute form;
// without one the short form needs an address of $3F or less and the
// scope's consent.
DspLowered<dsp56k::DspEa> lower_dsp_ea(const DspOperand::Memory& memory,
                                       const DspSymbolScope& scope);

// The register mode of a parsed address (not Absolute).
dsp56k::DspEa dsp_register_ea(const DspAddress& address) noexcept;

// The name of an operand written as a plain word that is no register: an
// expression that is one symbol and nothing else.
std::optional<std::string_view> dsp_bare_name(const DspOperand& operand) noexcept;

// The name of an expression that is one symbol and nothing else.
std::optional<std::string_view> dsp_lone_symbol(const DspExpr& expr) noexcept;

// X, Y or P; none for L.
std::optional<dsp56k::DspSpace> dsp_space_of(DspMemorySpace space) noexcept;

// M0-M7, SR, OMR, SP, SSH, SSL, LA and LC.
bool is_dsp_control_register(dsp56k::DspRegister reg) noexcept;

} // namespace dsp_asm_core
