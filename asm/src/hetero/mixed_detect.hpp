#pragma once

// Whether a source text needs the mixed 680x0 + DSP56000 pre-pass, decided
// from the text alone (its includes are not found): the source is scanned
// as the pass scans it, following 680x0 conditionals and macros, but
// nothing is collected or assembled.

#include <string_view>

#include "asm-core/src/source/dialect.hpp"

namespace asm_tool {

bool detect_mixed_source(std::string_view text, asm_core::Dialect dialect);

// The same for the dialect Vasm.
bool needs_mixed_assembly(std::string_view text);

}  // namespace asm_tool
