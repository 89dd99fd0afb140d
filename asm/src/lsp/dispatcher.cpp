#include "asm/src/lsp/dispatcher.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "asm/src/lsp/analysis.hpp"
#include "asm/src/lsp/feature_requests.hpp"
#include "asm/src/lsp/server.hpp"
#include "asm/src/lsp/wire_json.hpp"

namespace asm_tool::lsp {
namespace {

// One feature request: how its params are read, who answers, and the
// message when the params cannot be read.
template <typename Params>
Response answer_feature(const LspServer& server, const Id& id, const std::optional<Json>& params,
                        ReadResult<Params> (*read)(const Json&),
                        Response (*handle)(const LspServer&, const Id&, const Params&),
                        const char* refusal) {
    if (params) {
        if (auto decoded = read(*params)) return handle(server, id, *decoded);
    }
    return error_response(id, kInvalidParams, refusal);
}

Response answer_request(LspServer& server, const Id& id, const std::string& method,
                        const std::optional<Json>& params) {
    if (server.shutdown_requested && method != "shutdown") {
        return error_response(id, kInvalidRequest, "Server is shutting down");
    }
    if (method == "shutdown") {
        server.shutdown_requested = true;
        return success_response(id, nullptr);
    }
    if (method == "initialize") return success_response(id, to_json(initialize_result()));
    if (method == "textDocument/hover") {
        return answer_feature(server, id, params, position_params_from_json, handle_hover,
                              "Invalid hover parameters");
    }
    if (method == "textDocument/definition") {
        return answer_feature(server, id, params, position_params_from_json, handle_definition,
                              "Invalid definition parameters");
    }
    if (method == "textDocument/references") {
        return answer_feature(server, id, params, reference_params_from_json, handle_references,
                              "Invalid references parameters");
    }
    if (method == "textDocument/completion") {
        return answer_feature(server, id, params, position_params_from_json, handle_completion,
                              "Invalid completion parameters");
    }
    if (method == "textDocument/documentSymbol") {
        return answer_feature(server, id, params, document_symbol_params_from_json,
                              handle_document_symbol, "Invalid documentSymbol parameters");
    }
    return error_response(id, kMethodNotFound, "Method not found: " + method);
}

std::vector<Notification> did_open(LspServer& server, const Json& params) {
    auto decoded = did_open_from_json(params);
    if (!decoded) return {};
    TextDocumentItem& item = decoded->text_document;
    const std::string uri = item.uri;
    server.documents.insert_or_assign(document_key(uri),
                                      Document(item.uri, item.version, std::move(item.text)));
    return analyse_document(server, uri);
}

std::vector<Notification> did_change(LspServer& server, const Json& params) {
    auto decoded = did_change_from_json(params);
    if (!decoded) return {};
    const VersionedTextDocumentIdentifier& target = decoded->text_document;
    auto& changes = decoded->content_changes;
    if (Document* open = find_open_document(server, target.uri)) {
        open->set_version(target.version);
        // An inverted range is skipped; the later changes still apply.
        for (TextDocumentContentChangeEvent& change : changes) {
            (void)open->apply_change(std::move(change));
        }
    } else if (!changes.empty()) {
        server.documents.emplace(document_key(target.uri),
                                 Document(target.uri, target.version, std::move(changes.back().text)));
    }
    return analyse_document(server, target.uri);
}

std::vector<Notification> did_close(LspServer& server, const Json& params) {
    auto decoded = did_close_from_json(params);
    if (!decoded) return {};
    const std::string& uri = decoded->text_document.uri;
    server.documents.erase(document_key(uri));
    std::vector<std::string> cleared{uri};
    {
        const std::lock_guard lock(server.published_lock);
        if (const auto found = server.published_uris.find(document_key(uri));
            found != server.published_uris.end()) {
            for (const std::string& other : found->second) {
                if (find_open_document(server, other) != nullptr) continue;
                if (std::find(cleared.begin(), cleared.end(), other) != cleared.end()) continue;
                cleared.push_back(other);
            }
            server.published_uris.erase(found);
        }
    }
    std::vector<Notification> out;
    out.reserve(cleared.size());
    for (std::string& target : cleared) {
        PublishDiagnosticsParams empty{std::move(target), std::nullopt, {}};
        out.push_back(new_notification("textDocument/publishDiagnostics", to_json(empty)));
    }
    for (Notification& more : release_closed_document(server, uri)) out.push_back(std::move(more));
    return out;
}

std::vector<Notification> handle_notification(LspServer& server, const std::string& method,
                                              const std::optional<Json>& params) {
    if (method == "exit") {
        server.exit_requested = true;
        return {};
    }
    if (!params) return {};
    if (method == "textDocument/didOpen") return did_open(server, *params);
    if (method == "textDocument/didChange") return did_change(server, *params);
    if (method == "textDocument/didClose") return did_close(server, *params);
    return {};
}

}  // namespace

InitializeResult initialize_result() {
    InitializeResult result;
    ServerCapabilities& caps = result.capabilities;
    caps.text_document_sync = 1;  // whole texts
    caps.hover_provider = true;
    caps.document_symbol_provider = true;
    caps.definition_provider = true;
    caps.references_provider = true;
    caps.completion_provider = CompletionOptions{{".", " ", "%", "#"}};
    result.server_info = ServerInfo{"ri-dez-iru", "0.9.11"};
    return result;
}

MessageOutput handle_message(LspServer& server, std::string_view body) {
    MessageOutput out;
    auto message = parse_json_message(body);
    if (!message) {
        out.responses.push_back(
            error_response(Id{std::int64_t{0}}, kParseError, "Parse error: " + message.error()));
        return out;
    }
    // A value that is not an object has no members: a notification without a method.
    const Json* id = nullptr;
    const Json* method = nullptr;
    std::optional<Json> params;
    if (message->is_object()) {
        if (auto found = message->find("id"); found != message->end()) id = &*found;
        if (auto found = message->find("method"); found != message->end()) method = &*found;
        if (auto found = message->find("params"); found != message->end()) {
            params = std::move(*found);
        }
    }
    const bool named = method != nullptr && method->is_string();
    const std::string method_text = named ? method->get<std::string>() : std::string();
    if (id != nullptr) {
        const Id request_id = id_from_json(*id).value_or(Id{std::int64_t{0}});
        out.responses.push_back(answer_request(server, request_id, method_text, params));
        return out;
    }
    if (named) out.notifications = handle_notification(server, method_text, params);
    return out;
}

}  // namespace asm_tool::lsp
