#pragma once

// The card of a 680x0 instruction: what it does, what it costs on each CPU
// (from a listing of the document when its line can be matched, else a
// fixed estimate) and how it sets the condition codes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "asm/src/lsp/document.hpp"

namespace asm_tool::lsp {

struct LspServer;

// None when the word names no instruction of the table.
std::optional<std::string> instruction_hover(std::string_view word, std::uint32_t line_number,
                                             const Document& document, const LspServer& server);

}  // namespace asm_tool::lsp
