#pragma once

// One JSON-RPC message in, its responses and notifications out: requests are
// answered, documents kept up to date and analysed. Never fails: a malformed
// message is answered with an error response or ignored.

#include <string_view>

#include "asm/src/lsp/records.hpp"

namespace asm_tool::lsp {

struct LspServer;

MessageOutput handle_message(LspServer& server, std::string_view body);

// The answer to `initialize`.
InitializeResult initialize_result();

}  // namespace asm_tool::lsp
