#pragma once

// Completion: the document's symbols and those of its includes, then the
// fixed registers, mnemonics and directives, narrowed by the word typed.

#include <cstdint>
#include <vector>

#include "asm/src/lsp/document.hpp"
#include "asm/src/lsp/records.hpp"

namespace asm_tool::lsp {

// One item per equate, macro and label of the document; local labels only
// for the document being edited (`current`) and within the cursor's scope.
void collect_completion_symbols(const Document& document, std::uint32_t cursor_line, bool current,
                                std::vector<CompletionItem>& items);

}  // namespace asm_tool::lsp
