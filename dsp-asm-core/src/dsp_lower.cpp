#include "dsp-asm-core/src/dsp_lower.hpp"

#include <utility>

#include "dsp-56k/src/decode/dsp_encoder.hpp"
#include "dsp-56k/src/dsp_mnemonic.hpp"
#include "dsp-asm-core/src/dsp_lower_nonparallel.hpp"
#include "dsp-asm-core/src/dsp_lower_parallel.hpp"

namespace dsp_asm_core {

using dsp56k::DspAluOp;
using dsp56k::DspInstruction;
using dsp56k::DspWords;

DspLowered<DspInstruction> lower_dsp_statement(const DspStatement& statement,
                                               const DspSymbolScope& scope,
                                               bool short_immediates) {
    const auto* instruction = std::get_if<DspStatement::Instruction>(&statement.body);
    if (instruction == nullptr) {
        return std::unexpected(DspLowerError::unsupported("not an instruction"));
    }
    const auto mnemonic = dsp56k::lookup_dsp_mnemonic(instruction->mnemonic);
    if (!mnemonic) {
        return std::unexpected(
            DspLowerError{DspLowerErrorKind::UnknownMnemonic, instruction->mnemonic, {}});
    }
    if (mnemonic->opcode == dsp56k::DspOpcode::Parallel) {
        return lower_dsp_parallel(mnemonic->alu, instruction->mnemonic, *instruction, scope,
                                  short_immediates);
    }
    return lower_dsp_nonparallel(*mnemonic, instruction->mnemonic, *instruction, scope);
}

DspLowered<DspWords> encode_dsp_instruction(const DspStatement& statement,
                                            const DspSymbolScope& scope, bool short_immediates) {
    auto instruction = lower_dsp_statement(statement, scope, short_immediates);
    if (!instruction) {
        return std::unexpected(std::move(instruction.error()));
    }
    const auto& line = std::get<DspStatement::Instruction>(statement.body);
    // Words the encoder found are still refused for an operand it read as
    // another kind, or for a register the instruction writes twice.
    const auto checked = [&](const DspWords& words) -> DspLowered<DspWords> {
        if (auto wrong = dsp_value_kind_error(line, *instruction)) {
            return std::unexpected(std::move(*wrong));
        }
        if (auto clash = dsp_parallel_write_clash(*instruction, line.mnemonic)) {
            return std::unexpected(std::move(*clash));
        }
        return words;
    };
    const auto words = dsp56k::encode_dsp_words(*instruction);
    if (words) {
        return checked(*words);
    }
    // The multiplier takes only some ordered source pairs; the product is the
    // same either way round.
    auto& alu = instruction->alu;
    if (alu && alu->source1 && alu->source2 &&
        (alu->op == DspAluOp::Mpy || alu->op == DspAluOp::Mpyr || alu->op == DspAluOp::Mac ||
         alu->op == DspAluOp::Macr)) {
        std::swap(alu->source1, alu->source2);
        if (const auto swapped = dsp56k::encode_dsp_words(*instruction)) {
            return checked(*swapped);
        }
    }
    // The parser keeps the mnemonic lower-cased, as the message shows it.
    return std::unexpected(DspLowerError{DspLowerErrorKind::Encode, line.mnemonic, words.error()});
}

} // namespace dsp_asm_core
