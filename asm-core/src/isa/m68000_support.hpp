#pragma once

// What the 68000 and 68010 family encoders share: the instruction as they
// read it, the bundle of target, context and sink every encoder takes,
// the operand routines that demand a data register, an address register or
// an immediate, the size rule of the standard size field, and the small
// slot and relocation helpers of the span-dependent forms.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "680x0/src/decode/cpu_kind.hpp"
#include "680x0/src/op_size.hpp"
#include "asm-core/src/isa/ea_encoding.hpp"
#include "asm-core/src/isa/encode_target.hpp"
#include "asm-core/src/model/eval_context.hpp"
#include "asm-core/src/model/expr_value.hpp"
#include "asm-core/src/model/operand.hpp"
#include "asm-core/src/model/reloc_slot.hpp"
#include "asm-core/src/model/section.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

struct SectionState;
struct Statement;
struct SizingRule;

// An instruction as the encoders read it: the mnemonic as written (or as
// folded), the size (none when none was written), the operands and the
// statement's span.
struct InstructionStatement {
    std::string_view mnemonic;
    std::optional<m68k::OpSize> size;
    std::span<const Operand> operands;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    // Set when a branch target directly follows: BSR keeps its word form.
    std::uint8_t target_follows = 0;
};

// The instruction of an instruction statement (also one whose size
// optimisations are suppressed); none for every other kind.
std::optional<InstructionStatement> instruction_statement_of(const Statement& statement);

// Everything an encoder call works on.
struct EncodeCall {
    const InstructionStatement& statement;
    const EncodeTarget& dest;
    EvalContext& context;
    Diagnostics& sink;
    std::string_view file;

    bool final_pass() const { return context.final_pass(); }
    bool size_opt(SizeOpt opt) const { return has_size_opt(context.size_opt_flags, opt); }
    m68k::CpuKind cpu() const;
    // The 68020, 68030, 68040 or 68060 (not ColdFire).
    bool cpu_020_up() const;
    std::size_t operand_count() const { return statement.operands.size(); }
    const Operand& operand(std::size_t i) const { return statement.operands[i]; }
};

// Where a report about the instruction itself starts: its mnemonic when it
// lies in `text` (the text being run) within the statement, else the
// statement's start, which may be a label before the mnemonic.
std::uint32_t mnemonic_offset(std::string_view text, const InstructionStatement& statement);

// What a report about the instruction covers: from the mnemonic to the
// statement's end.
SourceSpan statement_span(const EncodeCall& call);
// What a report about one operand covers: the operand's text.
SourceSpan operand_span(const EncodeCall& call, const Operand& operand);

// "instruction requires 2 operands" (or "... {} operand(s)") when there are
// fewer; true when there are enough.
bool require_operands(const EncodeCall& call, std::size_t count);
bool require_operands_counted(const EncodeCall& call, std::size_t count);
// An immediate demanded and another operand given (STOP D0, TRAP 1): the
// field it leaves would be written as 0, so the line is an error.
void report_immediate_expected(const EncodeCall& call, const Operand& operand);
// A displacement target (DBcc, FDBcc) written as a register or any other
// operand that is no address: its word would be 0.
void report_branch_target_expected(const EncodeCall& call, const Operand& operand);
// GNU syntax has no comment field after an operandless mnemonic, so a word
// there is an operand the instruction cannot take: refused, true when it
// was. The other dialects have always parsed and ignored it, and their
// sources rely on that. `always` refuses it in every dialect (a word whose
// row says so: HALT, PULSE).
bool refuses_stray_operands(const EncodeCall& call, bool always = false);
// More than `most` operands (exactly `most` when `exact`): the encoder reads
// the ones it knows and would drop the rest silently, so the line is refused.
bool refuses_operands_past(const EncodeCall& call, std::size_t most, bool exact);

// The value of an operand expression; an empty expression is 0.
ExprValue evaluate_operand_value(const Expr& expr, const EvalContext& context);

// The expression of a bare operand (absolute, short or long absolute), or null.
const Expr* bare_expression(const Operand& operand);
// The expression of an immediate operand, or null.
const Expr* immediate_expression(const Operand& operand);
bool is_data_register(const Operand& operand);
// An or SP.
bool is_address_register(const Operand& operand);
std::uint8_t address_register_number(const Operand& operand);
std::uint8_t data_register_number(const Operand& operand);
bool is_immediate(const Operand& operand);
// The name of a special register (SR, CCR, USP ...) compared without case.
bool is_special_register(const Operand& operand, std::string_view upper_name);

// A register written by name: a special register, or a bare name the parser
// took for a symbol (a plain unsized absolute operand). None otherwise.
std::optional<std::string_view> register_name_operand(const Operand& operand);

// The operand routines: each returns a usable value after its message.
std::uint8_t require_data_register(const EncodeCall& call, const Operand& operand);
std::uint8_t require_data_register_strict(const EncodeCall& call, const Operand& operand);
std::uint8_t require_address_register(const EncodeCall& call, const Operand& operand);

enum class RegisterClass : std::uint8_t { None, Data, Address };
struct ClassifiedRegister {
    RegisterClass kind = RegisterClass::None;
    std::uint8_t reg = 0;
};
ClassifiedRegister classify_register_operand(const EncodeCall& call, const Operand& operand);

std::uint32_t require_immediate_long(const EncodeCall& call, const Operand& operand);
std::uint16_t require_immediate_word(const EncodeCall& call, const Operand& operand);

// The integer of an immediate operand, none for another kind or value.
std::optional<std::int64_t> immediate_integer(const EncodeCall& call, const Operand& operand);

// Refuses a byte-sized instruction with an An destination ("there is no
// {}.B form"); true when it refused.
bool reject_byte_an_destination(const EncodeCall& call, const Operand& destination,
                                std::optional<m68k::OpSize> size, std::string_view form);

// The size field of bits 7-6 (B $00, W $40, L $80); no size is Word; a size
// other than B, W, L reports the size message and gives Word.
std::uint16_t standard_size_field(const EncodeCall& call);
// Byte, Word or Long after the same rule.
m68k::OpSize standard_size(const EncodeCall& call);

// The EA field after the mode check, and the extension words.
EaField ea_field(const EncodeCall& call, const Operand& operand, EaModeMask mask);
void emit_extension(const EncodeCall& call, const Operand& operand);
// The EA field of a position that takes the modes of `m68020_mask` from the
// 68020 up and only those of `m68000_mask` before: a mode the CPU lacks is
// the warning of cpu-availability (programs choose a CPU path at run
// time), a mode neither takes is refused as ea_field refuses it.
EaField ea_field_from_68020(const EncodeCall& call, const Operand& operand,
                            EaModeMask m68000_mask, EaModeMask m68020_mask);
// The immediate of an instruction whose opcode says one follows; any other
// operand kind is refused ("expected immediate #n") and a zero keeps the size.
void emit_immediate_value(const EncodeCall& call, const Operand& operand, m68k::OpSize size);
// The extension words, or the immediate at `size` for an immediate operand.
void emit_source_extension(const EncodeCall& call, const Operand& operand, m68k::OpSize size);
void emit(const EncodeCall& call, std::uint16_t word);

// The current section as a relocatable value names it.
SymSection current_sym_section(const SectionState& sections);
// Section base + emitted bytes + pending reserve.
std::uint32_t current_section_pc(const SectionState& sections);


} // namespace asm_core
