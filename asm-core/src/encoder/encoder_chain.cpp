#include "asm-core/src/encoder/encoder_chain.hpp"

#include "asm-core/src/encoder/movec_group.hpp"

namespace asm_core {

bool encode_for_target(m68k::CpuKind cpu, const InstructionStatement& statement,
                       PassState& state, EvalContext& context, Diagnostics& sink,
                       std::string_view file) {
    switch (cpu) {
    case m68k::CpuKind::M68010: return encode_movec_group(statement, state, context, sink, file);
    case m68k::CpuKind::M68030:
        if (encode_pmmu_instruction(statement, state, context, sink, file)) {
            return true;
        }
        return encode_020_statement(statement, state, context, sink, file);
    case m68k::CpuKind::M68040:
        return encode_extended_statement(statement, state, context, sink, file);
    case m68k::CpuKind::M68060:
        return encode_lpstop_or_extended(statement, state, context, sink, file);
    case m68k::CpuKind::ColdFire:
        return encode_coldfire_instruction(statement, state, context, sink, file);
    case m68k::CpuKind::M68000:
    case m68k::CpuKind::M68020: break;
    }
    return encode_020_statement(statement, state, context, sink, file);
}

} // namespace asm_core
