#pragma once

// The record-driven entries of the encoder chain: each level picks the
// instruction classes it adds by the record's class and hands the rest to
// the level below, down to the 68000. A level encodes through the same
// family encoders as the statement path, on a view of the record's
// statement, so both paths emit the same bytes. A shape a level does not
// take is handed back, and the caller runs the statement path instead.

#include <cstdint>
#include <optional>
#include <string_view>

#include "asm-core/src/isa/m68000_support.hpp"
#include "asm-core/src/isa/mnemonic_class.hpp"
#include "asm-core/src/model/ir_instruction.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

struct PassSettings;

enum class TypedAnswer : std::uint8_t {
    Encoded = 1,
    HandedBack = 2,
};

// The levels read a record's class first. One that `classify_statement`
// made holds only that: the few forms that read its size, condition or
// operands complete a copy of it in `storage` (returned); a complete record
// is returned as it is.
const IrInstruction& completed_record(const IrInstruction& record,
                                      std::optional<IrInstruction>& storage);

// The statement of an instruction record as the statement encoders read
// it; none without an instruction statement, with an empty operand, or for
// a suffixed spelling (ADDL ...) that only the Gas dialect folds, and there
// only when no size was written.
std::optional<InstructionStatement> typed_statement_view(const IrInstruction& record,
                                                         const PassSettings& options);

// One level's statement encoder on the view of the record's statement:
// encoded when the level takes it, handed back when there is no view or the
// level declines.
using TypedStatementEncoder = bool (*)(const InstructionStatement&, const MnemonicRow&,
                                       const EncodeTarget&, EvalContext&, Diagnostics&,
                                       std::string_view);
TypedAnswer encode_typed_view(TypedStatementEncoder encoder, const IrInstruction& record,
                              const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                              std::string_view file);

// The 68000 level: the register-only and simple forms from the record
// itself, the other 68000 classes through the 68000 encoder on the view;
// classes above ILLEGAL, the address-register and extended arithmetic
// forms, and every shape the statement path would read otherwise or
// report, are handed back.
TypedAnswer encode_m68000_typed(const IrInstruction& record, const EncodeTarget& dest,
                                EvalContext& context, Diagnostics& sink, std::string_view file);
// The 68010 level: MOVES, BKPT, RTD and MOVEC.
TypedAnswer encode_movec_group_typed(const IrInstruction& record, const EncodeTarget& dest,
                                     EvalContext& context, Diagnostics& sink,
                                     std::string_view file);
// The 68020 level: bit fields, CHK2/CMP2, long multiply and divide, TRAPcc.
TypedAnswer encode_020_typed(const IrInstruction& record, const EncodeTarget& dest, EvalContext& context,
                             Diagnostics& sink, std::string_view file);
// The 68030 PMMU in front of the 68020 level.
TypedAnswer encode_020_or_pmmu_typed(const IrInstruction& record, const EncodeTarget& dest,
                                     EvalContext& context, Diagnostics& sink,
                                     std::string_view file);
// The 68040 level: MMU, cache and MOVE16.
TypedAnswer encode_extended_typed(const IrInstruction& record, const EncodeTarget& dest,
                                  EvalContext& context, Diagnostics& sink, std::string_view file);
// The 68060 level: its MMU instructions.
TypedAnswer encode_060_typed(const IrInstruction& record, const EncodeTarget& dest, EvalContext& context,
                             Diagnostics& sink, std::string_view file);

// The typed entry of a target; none for ColdFire, whose instructions always
// take the statement path. The record may hold only its class.
std::optional<TypedAnswer> encode_typed_for_target(m68k::CpuKind cpu, const IrInstruction& record,
                                                   const EncodeTarget& dest, EvalContext& context,
                                                   Diagnostics& sink, std::string_view file);

// Whether the 68000 level encodes a record of this class through the
// statement encoder on the statement alone (branches, jumps, DBcc, Scc,
// shifts, bit operations, MOVEM ...): a class of that level that it
// neither encodes from the record nor always hands back.
bool m68000_reads_statement(m68k::InstructionClass value) noexcept;

// Whether the 68000 level encodes `line`, of a record of this class,
// through the statement encoder on the statement alone: a class that
// `m68000_reads_statement`, or MOVE, ADD, SUB and CMP from an immediate,
// whose quick, address-register and immediate-instruction forms are the
// statement encoder's choice.
bool m68000_takes_statement_view(m68k::InstructionClass value,
                                 const InstructionStatement& line) noexcept;

// `encode_typed_for_target` for a record whose statement the caller has
// already read into `line`. A line that `m68000_takes_statement_view` is of
// a class that belongs to no level above the 68000: it goes to the 68000
// encoder straight away, on `line` as it is, with the answer the chain
// would give. Every other line walks the chain.
std::optional<TypedAnswer> encode_typed_line(m68k::CpuKind cpu, const IrInstruction& record,
                                             const InstructionStatement& line, const EncodeTarget& dest,
                                             EvalContext& context, Diagnostics& sink,
                                             std::string_view file);

}  // namespace asm_core
