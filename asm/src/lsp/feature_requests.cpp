#include "asm/src/lsp/feature_requests.hpp"

#include "asm/src/lsp/server.hpp"

namespace asm_tool::lsp {

// Nothing is found yet: a lookup that finds nothing answers null or an empty list.

Response handle_hover(const LspServer&, const Id& id, const HoverParams&) {
    return success_response(id, nullptr);
}

Response handle_definition(const LspServer&, const Id& id, const GotoDefinitionParams&) {
    return success_response(id, nullptr);
}

Response handle_references(const LspServer&, const Id& id, const ReferenceParams&) {
    return success_response(id, Json::array());
}

Response handle_completion(const LspServer&, const Id& id, const CompletionParams&) {
    return success_response(id, Json::array());
}

Response handle_document_symbol(const LspServer&, const Id& id, const DocumentSymbolParams&) {
    return success_response(id, Json::array());
}

}  // namespace asm_tool::lsp
