#pragma once

// Source-line information that compilers write into assembly sources: FILE
// numbers the source files, LOC records the file, line and column of the
// code that follows; and the DWARF line program built from them.

#include <cstdint>
#include <vector>

#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

void execute_file(PassState& state, const Statement& statement, bool pass2, Diagnostics& sink);
void execute_loc(PassState& state, const Statement& statement, bool pass2, Diagnostics& sink);

// Appends a ".debug_line" section holding the line program of the final
// pass's LOC rows, when the output is ELF, rows exist and the source did
// not make such a section itself.
void build_debug_line_section(PassState& state);

// The section contents alone; the relocations of its address fields go to
// `relocs` (one per sequence).
std::vector<std::uint8_t> encode_line_program(const PassState& state,
                                              std::vector<SectionReloc>& relocs);

} // namespace asm_core
