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

namespace {

// The statement's instruction; a value operand written as the wrong kind is
// left in `refusal`.
DspLowered<DspInstruction> lower(const DspStatement& statement, const DspSymbolScope& scope,
                                 bool short_immediates, DspKindRefusal& refusal) {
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
                                  short_immediates, refusal);
    }
    return lower_dsp_nonparallel(*mnemonic, instruction->mnemonic, *instruction, scope, refusal);
}

}  // namespace

DspLowered<DspInstruction> lower_dsp_statement(const DspStatement& statement,
                                               const DspSymbolScope& scope, bool short_immediates) {
    DspKindRefusal refusal;
    auto instruction = lower(statement, scope, short_immediates, refusal);
    if (instruction && refusal.error()) {
        return std::unexpected(*refusal.error());
    }
    return instruction;
}

DspLowered<DspWords> encode_dsp_instruction(const DspStatement& statement,
                                            const DspSymbolScope& scope, bool short_immediates) {
    DspKindRefusal refusal;
    auto instruction = lower(statement, scope, short_immediates, refusal);
    if (!instruction) {
        return std::unexpected(std::move(instruction.error()));
    }
    const auto& line = std::get<DspStatement::Instruction>(statement.body);
    // Words the encoder found are still refused for a value operand the
    // lowering noted as written the wrong kind, or for a register the
    // instruction writes twice; the encoder's own refusals come first. Only
    // the lowered instruction shows both parallel moves beside the data ALU
    // operation, so the writes are compared here.
    const auto checked = [&](const DspWords& words) -> DspLowered<DspWords> {
        if (refusal.error()) {
            return std::unexpected(*refusal.error());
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
