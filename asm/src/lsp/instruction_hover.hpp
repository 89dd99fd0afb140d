#pragma once

// The card of a 680x0 instruction: what it does, what it costs on each CPU
// (from a listing of the document when its line can be matched, else a
// fixed estimate) and how it sets the condition codes. What it does and
// the flags are the instruction table's card of the spelling.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "asm/src/lsp/document.hpp"

namespace asm_tool::lsp {

struct LspServer;

// None when the word is no spelling of the instruction table that shows a
// card (the table's carded rows).
std::optional<std::string> instruction_hover(std::string_view word, std::uint32_t line_number,
                                             const Document& document, const LspServer& server);

}  // namespace asm_tool::lsp
