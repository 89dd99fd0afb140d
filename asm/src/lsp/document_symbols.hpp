#pragma once

// The outline of one open document: sections at the top, then labels,
// equates and macros, with local labels inside their global label.

#include <vector>

#include "asm/src/lsp/document.hpp"
#include "asm/src/lsp/records.hpp"

namespace asm_tool::lsp {

std::vector<DocumentSymbol> build_document_symbols(const Document& document);

}  // namespace asm_tool::lsp
