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

#include "asm-core/src/isa/m68000_support.hpp"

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
                                   const EncodeTarget& dest, const EvalContext& context);

// 0 BRA, 1 BSR, 2 BHI ... 15 BLE (BHS = BCC, BLO = BCS, BNZ/BNS = BNE,
// BZ/BZE/BSE/BS = BEQ); 0 for any other name.
std::uint8_t branch_cc_for_mnemonic(std::string_view upper) noexcept;
// The same for the key of an upper-cased spelling (see mnemonic_key.hpp);
// none when the key names no branch.
std::optional<std::uint8_t> branch_cc_for_key(std::uint64_t upper_key) noexcept;

// How a branch is written: the size written on it (.S or .B short, .W or
// a .L the target keeps no long form for word, none) and what it reads
// besides: its displacement when known, the layout's word-form record for
// it, the size optimisations. Long forms and raw-image targets choose
// elsewhere.
enum class BranchWritten : std::uint8_t { None, Short, Word };
struct BranchFormQuery {
    std::optional<std::int64_t> displacement;
    BranchWritten written = BranchWritten::None;
    bool bsr = false;
    bool target_follows = false;  // the next statement is the target
    // The layout settled this branch on its word form (a BSR in pass 1,
    // any branch in the final pass).
    bool word_record = false;
    bool final_pass = false;
    bool short_opt = false;      // size optimisation 2: short forms picked
    bool nop_opt = false;        // size optimisation 6: a branch to the next instruction is a NOP
    bool forward_short = false;  // forward branches may start short
    // The CPU takes a displacement byte of $FF as the announcement of a
    // 32-bit displacement (branch_byte_ff_is_long): no short form says -1.
    bool long_escape = false;
};

enum class BranchShape : std::uint8_t { Short, Word, Nop };
// What the choice reports besides: a BSR written short that cannot be, a
// short branch out of its reach, a short branch of -1 where $FF announces a
// long displacement (all promoted to the word form).
enum class BranchFormNote : std::uint8_t { None, BsrPromoted, ShortPromoted, LongEscapePromoted };
struct BranchFormChoice {
    BranchShape shape = BranchShape::Word;
    BranchFormNote note = BranchFormNote::None;
    // The sizing slot's rung bounds and the rung an absolute target asks for.
    std::uint8_t floor = 1;
    std::uint8_t ceiling = 1;
    std::uint8_t requested = 1;

    friend bool operator==(const BranchFormChoice&, const BranchFormChoice&) = default;
};

// The form of a 68000 branch, as the branch encoder, the final pass's
// writer of label branches and pass 1's all take it: one set of rules.
BranchFormChoice choose_branch_form(const BranchFormQuery& query) noexcept;

// Whether a displacement fits the short form's byte.
constexpr bool fits_branch8(std::int64_t d) noexcept {
    return d >= -128 && d <= 127;
}

// Reports a displacement outside the word range in the final pass. A Bcc
// (`bcc`) on a CPU with the long form is told to write it; DBcc has none.
void check_word_branch_range(const EncodeCall& call, bool known, std::int64_t displacement,
                             bool bcc = false);

// The error of a branch target that does not evaluate, over the target's
// expression (an undefined local label is the name itself).
void report_branch_target_error(const EncodeCall& call, const BranchError& error,
                                const Expr& expr);

// The implicit-external note for an undeclared branch target, over its name
// in `expr`.
void report_implicit_extern_target(const EncodeCall& call, const BranchTarget& target,
                                   const Expr& expr);

// In the final pass, the evaluable prefix of a target whose trailing part
// reads as a comment (`bra loop or again`), reported in parser-heuristic at
// its level; otherwise the expression itself.
const Expr& shorten_branch_target(const EvalContext& context, const Expr& expr,
                                  Diagnostics& sink, std::string_view file);

// The sizing slot of a branch that emitted `emitted` bytes, as the branch
// encoder and pass 1's road for label branches both offer it: the rung bounds
// of its form, the target when known, and whether a NOP may stand for it.
// None when the size is no rung of the rule.
struct BranchSlotBounds {
    std::uint32_t floor = 0;
    std::uint32_t ceiling = 1;
    std::uint32_t requested = 1;
    std::optional<std::int64_t> known_target;
    bool from_number = false;  // the target was written as a number
    bool zero_ok = false;
};
std::optional<RelocSlot> branch_sizing_slot(const EncodeTarget& dest, SizingRuleId rule,
                                            ExprSpan span, std::uint32_t emitted,
                                            const BranchSlotBounds& bounds);

// A JMP or JSR written as a branch: the slot just captured takes the
// jump's rule, whose third rung is the absolute form (an unfixed slot may
// grow back to it).
void mark_jump_slot(SectionState& sections, bool jsr);

// Encodes the statement as the branch of condition field `cc` (0 BRA,
// 1 BSR, 2..15 Bcc, as branch_cc_for_mnemonic gives it).
void encode_branch(const EncodeCall& call, std::uint8_t cc);

} // namespace asm_core
