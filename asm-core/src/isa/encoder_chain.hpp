#pragma once

// The encoder chain of each target CPU. Every level takes the instructions
// its CPU adds and hands the rest down; every chain ends in the 68000
// encoder. The FPU encoder stands beside the chains: it is offered what a
// chain declines when the target has an FPU.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "680x0/src/decode/cpu_kind.hpp"
#include "680x0/src/decode/instruction_form.hpp"
#include "asm-core/src/isa/form_encoders.hpp"
#include "asm-core/src/isa/m68000_support.hpp"
#include "asm-core/src/isa/mnemonic_class.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// Each level is handed the statement's mnemonic looked up once
// (find_mnemonic_row), and hands it on to the level below.

// The 68020 level (68000 and 68020 targets).
bool encode_020_statement(const InstructionStatement& statement, const MnemonicRow& word,
                          const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                          std::string_view file);
// The 68030 PMMU level; false for everything it does not encode.
bool encode_pmmu_instruction(const InstructionStatement& statement, const MnemonicRow& word,
                             const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                             std::string_view file);
// The 68040 level.
bool encode_extended_statement(const InstructionStatement& statement, const MnemonicRow& word,
                               const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                               std::string_view file);
// The 68060 level.
bool encode_lpstop_or_extended(const InstructionStatement& statement, const MnemonicRow& word,
                               const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                               std::string_view file);
// The ColdFire level.
bool encode_coldfire_instruction(const InstructionStatement& statement, const MnemonicRow& word,
                                 const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                                 std::string_view file);

// The entry of the target's chain, for the statement's mnemonic looked up
// once (find_mnemonic_row); false when no level takes the mnemonic.
bool encode_for_target(m68k::CpuKind cpu, const InstructionStatement& statement,
                       const MnemonicRow& word, const EncodeTarget& dest, EvalContext& context,
                       Diagnostics& sink, std::string_view file);
// The same, looking the mnemonic up.
inline bool encode_for_target(m68k::CpuKind cpu, const InstructionStatement& statement,
                              const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                              std::string_view file) {
    return encode_for_target(cpu, statement, find_mnemonic_row(statement.mnemonic), dest, context,
                             sink, file);
}

// Encodes the line by `encode` (false: the line is not its to take) and,
// when it took the line without reporting an error, holds the line's
// operands to the row `row()` gives (null: none), as refuses_extra_operands
// does. An encoder that refused the line has said what is wrong with it,
// often more exactly than a count could; one that took it may have left
// operands past the last unread. Every row that takes operands takes at
// least one, so `row` is asked only of a line of two operands or more.
template <typename Encode, typename Row>
bool encode_within_row(const EncodeCall& call, Encode&& encode, Row&& row) {
    const std::size_t first = call.sink.records.size();
    if (!std::forward<Encode>(encode)()) {
        return false;
    }
    if (call.operand_count() > 1 && !reported_error_since(call.sink, first)) {
        if (const m68k::InstructionForm* form = std::forward<Row>(row)(); form != nullptr) {
            refuses_extra_operands(call, *form);
        }
    }
    return true;
}

// The 68881 / 68882 instructions (also the 68040's, 68060's and ColdFire's
// FPU); false for a mnemonic that is no FPU instruction.
bool encode_fpu_instruction(const InstructionStatement& statement, const EncodeTarget& dest,
                            EvalContext& context, Diagnostics& sink, std::string_view file);

// Whether a declined statement is offered to the FPU encoder: an FPU is
// selected, or the target is ColdFire with its FPU unit on.
bool fpu_encoding_enabled(const PassSettings& options) noexcept;

// The final pass's checks of an instruction encoded for a ColdFire target:
// instructions ColdFire lacks, the ISA revisions and units, the sizes and
// the addressing modes it allows.
void check_coldfire_restrictions(const InstructionStatement& statement, const PassSettings& settings,
                                 Diagnostics& sink, std::string_view file);

} // namespace asm_core
