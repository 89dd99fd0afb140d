#pragma once

// The encoder chain of each target CPU. Every level takes the instructions
// its CPU adds and hands the rest down; every chain ends in the 68000
// encoder. The FPU encoder stands beside the chains: it is offered what a
// chain declines when the target has an FPU.

#include <cstdint>
#include <string_view>

#include "680x0/src/decode/cpu_kind.hpp"
#include "680x0/src/decode/instruction_form.hpp"
#include "asm-core/src/isa/m68000_support.hpp"
#include "asm-core/src/isa/mnemonic_class.hpp"
#include "asm-core/src/model/assemble_options.hpp"

namespace asm_core {

// Each level is handed the statement's mnemonic looked up once
// (find_mnemonic_row), and hands it on to the level below.

// The 68020 level (68000 and 68020 targets).
bool encode_020_statement(const InstructionStatement& statement, const MnemonicRow& word,
                          const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                          std::string_view file);
// The 68030 PMMU level; false for everything it does not encode.
bool encode_pmmu_instruction(const InstructionStatement& statement, const EncodeTarget& dest,
                             EvalContext& context, Diagnostics& sink, std::string_view file);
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

// More operands than the row of `key`, the key of the upper-case mnemonic
// an encoder took, says the instruction takes at any CPU: the encoders read
// the operands they know and would drop the rest. Reported at the first
// operand past the row's most; false when the row takes them all or gives
// no count.
bool refuse_extra_operands(const EncodeCall& call, std::uint64_t key);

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
