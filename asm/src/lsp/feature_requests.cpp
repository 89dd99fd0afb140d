/*
 * Answers completion requests with an empty list, whatever the document or position.
 */
#include "asm/src/lsp/feature_requests.hpp"

#include "asm/src/lsp/server.hpp"

namespace asm_tool::lsp {

Response handle_completion(const LspServer&, const Id& id, const CompletionParams&) {
    return success_response(id, Json::array());
}

}  // namespace asm_tool::lsp
