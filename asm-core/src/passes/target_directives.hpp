#pragma once

// The directives that change how the following statements assemble or what
// the object file's header records hold: CPU, PUSHCPU / POPCPU, FPU, PIC,
// OPT, PRGFLAGS, COMMENT and MODULE.

#include <cstdint>

#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// The target's eight bytes in one word, from the low end: the divide, MAC,
// EMAC and user-stack-pointer units, the FPU unit and the ISA revision, the
// FPU selection and the CPU kind.
std::uint64_t pack_cpu_target(const PassSettings& options) noexcept;
void unpack_cpu_target(PassSettings& options, std::uint64_t packed) noexcept;

// Executes a statement of one of the kinds above; false for any other kind.
bool execute_target_directive(PassState& state, const Statement& statement, bool pass2,
                              Diagnostics& sink);

} // namespace asm_core
