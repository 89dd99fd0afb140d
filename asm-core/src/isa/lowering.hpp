#pragma once

// Lowering of parsed statements to instruction records, and the two
// zero-immediate rewrites that run over the statements before the passes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "asm-core/src/model/ir_instruction.hpp"
#include "asm-core/src/model/size_opt.hpp"
#include "asm-core/src/model/statement.hpp"

namespace asm_core {

// The record form of one operand: registers, SR/CCR/USP named by text, a
// register list and FPn stand for themselves; every other form refers to
// the operand.
IrOperand lower_operand(const Operand& operand);

// The record of one statement: an instruction record for an instruction
// statement whose mnemonic has a class, else an other-statement record. The
// size is the written one, else the one the spelling implies (ADDL,
// BRAL ...); FPU sizes count as none.
IrInstruction lower_statement(const Statement& statement);

// The first half of `lower_statement`: the span, the statement and, for an
// instruction, its class, with `complete` false. A final pass that takes
// most instructions' bytes from pass 1 needs no more of them.
IrInstruction classify_statement(const Statement& statement);

// The classes of the spellings met so far in one pass: a program spells
// few distinct mnemonics, so most statements find theirs here instead of
// searching the class table. An answer, once kept, stays: a spelling whose
// few probed slots are all taken, or without a mnemonic key (longer than
// eight bytes), is classified every time instead.
class MnemonicClassMemo {
public:
    MnemonicClassMemo() noexcept;
    std::optional<m68k::InstructionClass> classify(std::string_view mnemonic,
                                                   std::optional<m68k::OpSize> size);

private:
    struct Slot {
        std::uint64_t key = 0;  // 0: empty
        std::uint8_t size = 0;  // the written size's number, or no_size
        std::uint8_t found = 0;
        m68k::InstructionClass value = m68k::InstructionClass::Illegal;
    };
    static constexpr std::size_t slot_count = 256;
    static constexpr std::size_t probe_limit = 8;
    static constexpr std::uint8_t no_size = 0xFF;
    std::array<Slot, slot_count> slots_;
};

// `classify_statement` with its class looked up in `memo`.
IrInstruction classify_statement(const Statement& statement, MnemonicClassMemo& memo);

// The second half: the size, the condition and the operands of an
// instruction record `classify_statement` made. Nothing for a complete one.
void complete_lowering(IrInstruction& record);

// Appends one record per statement, in order (see `lower_statement`).
void lower_statements(std::span<const Statement> statements, std::vector<IrInstruction>& out);

// One record per statement: record i belongs to statement i.
std::vector<IrInstruction> build_ir_records(std::span<const Statement> statements);

// With CmpZeroToTst, OR/ORI/EOR/EORI/CMP/CMPI of a literal #0 to Dn, sized,
// becomes TST Dn; with MoveZeroToSuba, MOVE/MOVEA of a literal #0 to An becomes
// SUBA.L An,An. Only the statements of the list itself are visited.
void apply_statement_peepholes(std::span<Statement> statements, SizeOptFlags flags);

// The quick forms on an instruction record: MOVE.L #n,Dn with n in
// -128..127 becomes MOVEQ (no size), ADD or SUB of size Word or Long with
// #1..8 to Dn becomes ADDQ or SUBQ. The immediate must be written as an
// integer (or its negation): a record carries no values to evaluate others.
// A rewritten record no longer refers to its statement, so it is encoded
// from its own fields. True when the record was rewritten.
bool rewrite_record_to_quick(IrInstruction& record);

// Whether an OPSYN statement stands anywhere in the list or in the bodies
// and arms nested in it; a source with one is never rewritten.
bool statements_hold_opsyn(std::span<Statement> statements);

} // namespace asm_core
