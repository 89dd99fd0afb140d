#pragma once

// The relative branches Bcc, BRA and BSR (and JMP/JSR turned into them):
// target resolution, the short, word or long form, range reports,
// relocations for targets outside the current section, and the sizing slot
// that offers the branch to relaxation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "asm-core/src/encoder/m68000_support.hpp"

namespace asm_core {

// The target of a relative branch.
struct BranchAddress {
    std::int64_t value = 0;
    bool from_number = false;  // the operand was a plain integer
};
struct BranchSymbolRef {
    std::string name;
    std::int32_t offset = 0;
    bool undeclared = false;  // the name is not in the symbol table
};
struct BranchSectionRef {
    SymSection section;
    std::int32_t offset = 0;
};
struct BranchUnknown {};
struct BranchError {
    std::string_view message;
};
using BranchTarget =
    std::variant<BranchAddress, BranchSymbolRef, BranchSectionRef, BranchUnknown, BranchError>;

BranchTarget resolve_branch_target(const ExprValue& value, const Expr& expr,
                                   const PassState& state, const EvalContext& context);

// 0 BRA, 1 BSR, 2 BHI ... 15 BLE (BHS = BCC, BLO = BCS, BNZ/BNS = BNE,
// BZ/BZE/BSE/BS = BEQ); 0 for any other name.
std::uint8_t branch_cc_for_mnemonic(std::string_view upper) noexcept;
// The same for the key of an upper-cased spelling (see mnemonic_key.hpp);
// none when the key names no branch.
std::optional<std::uint8_t> branch_cc_for_key(std::uint64_t upper_key) noexcept;

// Reports a displacement outside the word range in the final pass.
void check_word_branch_range(const EncodeCall& call, bool known, std::int64_t displacement);

// The implicit-external note for an undeclared branch target.
void report_implicit_extern_target(const EncodeCall& call, const BranchTarget& target);

// In the final pass, the evaluable prefix of a target whose trailing part
// reads as a comment (`bra loop or again`), reported in parser-heuristic at
// its level; otherwise the expression itself.
const Expr& shorten_branch_target(const EvalContext& context, const Expr& expr,
                                  Diagnostics& sink, std::string_view file);

// Encodes the statement as the branch of condition field `cc` (0 BRA,
// 1 BSR, 2..15 Bcc, as branch_cc_for_mnemonic gives it).
void encode_branch(const EncodeCall& call, std::uint8_t cc);

} // namespace asm_core
