/*
 * Declares one handler per feature request. They take the server by const reference, so they read
 * its state without changing it, and the request's id for the response they return.
 */
#pragma once

// The answers to the editor's feature requests, from the open documents.

#include "asm/src/lsp/records.hpp"

namespace asm_tool::lsp {

// Handlers take it by reference, so includers are spared server.hpp.
struct LspServer;

Response handle_hover(const LspServer& server, const Id& id, const HoverParams& params);
Response handle_definition(const LspServer& server, const Id& id,
                           const GotoDefinitionParams& params);
Response handle_references(const LspServer& server, const Id& id, const ReferenceParams& params);
Response handle_completion(const LspServer& server, const Id& id, const CompletionParams& params);
Response handle_document_symbol(const LspServer& server, const Id& id,
                                const DocumentSymbolParams& params);

}  // namespace asm_tool::lsp
