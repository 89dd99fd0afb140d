#pragma once

// The server's own warnings for a 680x0 document, found line by line without
// assembling: register names the 68000 lacks (d8, d9, a8, a9), read by the
// assembler as symbols, and immediates too large for a byte or word
// instruction.

#include <vector>

#include "asm/src/lsp/document.hpp"
#include "asm/src/lsp/records.hpp"

namespace asm_tool::lsp {

std::vector<Diagnostic> run_extra_line_checks(const Document& document);

}  // namespace asm_tool::lsp
