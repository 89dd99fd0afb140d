#pragma once

// The per-statement context of instruction encoding: where the statement
// stands, what the size optimisations and mode bits are, and whether this
// is the final pass; and the CPU-selection step that changes the target.
// The context is an EvalContext, the record expression evaluation reads.

#include <cstdint>

#include "680x0/src/decode/cpu_kind.hpp"
#include "asm-core/src/model/eval_context.hpp"
#include "asm-core/src/parse/lexer_profile.hpp"

namespace asm_core {

struct PassState;

// The base context of an instruction statement: the current section's
// location, the scope and label views, the size optimisations in force, free
// operand marks, the position-independent, full-format, forward-short and
// raw-image bits, the section id and the final-pass flag. Date, time, file
// sizes, dialect bits and raw-relocation probes come from
// refresh_encode_context.
EvalContext make_instruction_context(PassState& state, bool final_pass);

// Completes `base` from the pass state: the build date and time, the file
// sizes, the dialect's bits (C truth for Madmac and Rmac, else the Gas bit;
// file-global local names; truncation warnings for Devpac 1 and 2), the ELF
// container and linker-relaxation bits (replacing the caller's), and the
// raw-relocation probes in the final pass of a raw image with a relocation
// table. The result is also written back into `base`.
EvalContext refresh_encode_context(const PassState& state, EvalContext& base);

// make_instruction_context completed as refresh_encode_context completes it,
// for a caller that keeps no base.
EvalContext make_encode_context(PassState& state, bool final_pass);

// A CPU-selection directive. In Madmac and Rmac it also ends an open OFFSET
// block and makes the built-in text section current. The 68040 and 68060
// select their own FPU; ColdFire selects ISA B with hardware divide, EMAC,
// the user stack pointer and its FPU unit (MAC off), leaving the FPU
// selection alone.
void set_target_cpu(PassState& state, m68k::CpuKind cpu);

// A copy of the OPSYN synonyms for a parser of generated text.
OpsynAliasMap opsyn_name_set(const PassState& state);

} // namespace asm_core
