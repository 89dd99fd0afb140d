/*
 * Turns one JSON-RPC message into the responses or notifications to send back. handle_message
 * parses the text, and handle_parsed_message splits by the presence of an id: requests go to
 * answer_request, which decodes the params and calls a feature handler, and named notifications go
 * to handle_notification, which changes server.documents. A stored text is then analysed, refused
 * for its size, or left for a later call of analyse_edited_document. What lasts between messages
 * is in the server; its published_uris is touched here only under published_lock.
 */
#include "asm/src/lsp/dispatcher.hpp"

#include <fmt/format.h>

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
    // Absent params and params that `read` rejects end in the same refusal, so a handler is only
    // called with decoded ones.
    if (params) {
        if (auto decoded = read(*params)) return handle(server, id, *decoded);
    }
    return error_response(id, kInvalidParams, refusal);
}

Response answer_request(LspServer& server, const Id& id, const std::string& method,
                        const std::optional<Json>& params) {
    // Tested before the method is looked up, so that after a shutdown even a feature request is
    // refused; a repeated shutdown still gets its null result. Notifications do not pass through
    // here, so exit still takes effect.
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
    // A request whose method is absent or not a string arrives with an empty name and ends here
    // too.
    return error_response(id, kMethodNotFound, "Method not found: " + method);
}

std::vector<Notification> forget_document(LspServer& server, const std::string& uri);

// A text too large to keep: the document is forgotten as if closed, and its
// URI gets the one diagnostic that says why nothing else is shown.
std::vector<Notification> refuse_document(LspServer& server, const std::string& uri,
                                          std::int32_t version, std::size_t bytes) {
    // The first entry returned is the empty list for this URI. It is overwritten below, so the
    // diagnostic takes its place and the other entries go out as they are.
    std::vector<Notification> out = forget_document(server, uri);
    PublishDiagnosticsParams refused{
        uri,
        version,
        {Diagnostic{Range{}, kSeverityError, std::string("document-too-large"),
                    std::string("ri-dez-iru"),
                    fmt::format("document of {} bytes exceeds the limit of {} bytes; not analysed",
                                bytes, kMaxDocumentBytes)}}};
    out.front() = new_notification("textDocument/publishDiagnostics", to_json(refused));
    return out;
}

}  // namespace

std::vector<Notification> analyse_edited_document(LspServer& server, const std::string& uri) {
    const Document* open = find_open_document(server, uri);
    if (open == nullptr) return {};
    // The size is copied out before refuse_document erases the document that `open` points to. The
    // limit itself is allowed: 67108864 bytes are analysed, 67108865 are refused.
    if (const std::size_t bytes = open->text().size(); bytes > kMaxDocumentBytes) {
        return refuse_document(server, uri, open->version(), bytes);
    }
    return analyse_document(server, uri);
}

namespace {

std::vector<Notification> did_open(LspServer& server, const Json& params) {
    auto decoded = did_open_from_json(params);
    if (!decoded) return {};
    TextDocumentItem& item = decoded->text_document;
    const std::string uri = item.uri;
    // Checked before storing, so the large text never enters server.documents; an earlier text
    // held under the same key is dropped as well.
    if (item.text.size() > kMaxDocumentBytes) {
        return refuse_document(server, uri, item.version, item.text.size());
    }
    server.documents.insert_or_assign(document_key(uri),
                                      Document(item.uri, item.version, std::move(item.text)));
    return analyse_document(server, uri);
}

std::vector<Notification> did_change(LspServer& server, const Json& params, bool analyse) {
    auto decoded = did_change_from_json(params);
    if (!decoded) return {};
    const VersionedTextDocumentIdentifier& target = decoded->text_document;
    auto& changes = decoded->content_changes;
    // The changes apply in list order, and the positions in each refer to the text left by the one
    // before it.
    if (Document* open = find_open_document(server, target.uri)) {
        open->set_version(target.version);
        // An inverted range is skipped; the later changes still apply.
        for (TextDocumentContentChangeEvent& change : changes) {
            (void)open->apply_change(std::move(change));
        }
    } else if (!changes.empty()) {
        // A document not held is created from the last change alone: the server announces
        // whole-text sync, so that one carries the final state. This is also how a document
        // refused for its size comes back once it has shrunk.
        server.documents.emplace(document_key(target.uri),
                                 Document(target.uri, target.version, std::move(changes.back().text)));
    }
    // A text over the limit is refused at once, so that no request is
    // answered from it while its analysis waits.
    if (const Document* open = find_open_document(server, target.uri);
        open != nullptr && open->text().size() > kMaxDocumentBytes) {
        return refuse_document(server, target.uri, target.version, open->text().size());
    }
    if (!analyse) return {};
    return analyse_document(server, target.uri);
}

// Forgets a document: the URIs its analyses published to, that no open
// document holds, each get an empty list, the document's own first.
std::vector<Notification> forget_document(LspServer& server, const std::string& uri) {
    // `uri` is read again after the erase, so it must not refer to a string inside the erased
    // document.
    server.documents.erase(document_key(uri));
    // The URI is listed whether or not anything was published for it, so the result is never
    // empty; refuse_document needs that for its use of front().
    std::vector<std::string> cleared{uri};
    {
        // The lock covers the lookup, the walk and the erase, since `found` is an iterator into
        // the shared map. It is released before the notifications are built.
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
        // In LSP a published list replaces the one before it, so an empty one clears what the
        // client shows.
        PublishDiagnosticsParams empty{std::move(target), std::nullopt, {}};
        out.push_back(new_notification("textDocument/publishDiagnostics", to_json(empty)));
    }
    // Appended last, so that the document's own entry stays at the front.
    for (Notification& more : release_closed_document(server, uri)) out.push_back(std::move(more));
    return out;
}

std::vector<Notification> did_close(LspServer& server, const Json& params) {
    auto decoded = did_close_from_json(params);
    if (!decoded) return {};
    return forget_document(server, decoded->text_document.uri);
}

std::vector<Notification> handle_notification(LspServer& server, const std::string& method,
                                              const std::optional<Json>& params,
                                              bool analyse_changes) {
    // exit carries no params, so it must come before the check that drops notifications without
    // them.
    if (method == "exit") {
        server.exit_requested = true;
        return {};
    }
    if (!params) return {};
    if (method == "textDocument/didOpen") return did_open(server, *params);
    if (method == "textDocument/didChange") return did_change(server, *params, analyse_changes);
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
    // Characters that make the client ask for completion as soon as they are typed.
    caps.completion_provider = CompletionOptions{{".", " ", "%", "#"}};
    result.server_info = ServerInfo{"ri-dez-iru", "0.9.11"};
    return result;
}

MessageOutput handle_message(LspServer& server, std::string_view body) {
    return handle_parsed_message(server, parse_json_message(body));
}

// The id tells a request from didOpen, didChange and didClose, which share the textDocument/
// prefix. The method need not be one that answer_request knows.
bool is_feature_request(const Json& message) {
    if (!message.is_object() || !message.contains("id")) return false;
    const auto method = message.find("method");
    return method != message.end() && method->is_string() &&
           method->get_ref<const std::string&>().starts_with("textDocument/");
}

// Each level's type is tested before it is searched, so a malformed message gives an empty string
// and not an exception.
std::string changed_document_uri(const Json& message) {
    if (!message.is_object() || message.contains("id")) return {};
    const auto method = message.find("method");
    if (method == message.end() || *method != "textDocument/didChange") return {};
    const auto params = message.find("params");
    if (params == message.end() || !params->is_object()) return {};
    const auto document = params->find("textDocument");
    if (document == params->end() || !document->is_object()) return {};
    const auto uri = document->find("uri");
    if (uri == document->end() || !uri->is_string()) return {};
    return uri->get<std::string>();
}

MessageOutput handle_parsed_message(LspServer& server, std::expected<Json, std::string> message,
                                    bool analyse_changes) {
    MessageOutput out;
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
            // Moved because params can hold a whole document text. `id` and `method` point to
            // other members of the same object and stay valid.
            params = std::move(*found);
        }
    }
    const bool named = method != nullptr && method->is_string();
    const std::string method_text = named ? method->get<std::string>() : std::string();
    // The presence of an id alone makes the message a request, and it gets exactly one response.
    // An id that cannot be read is answered as 0.
    if (id != nullptr) {
        const Id request_id = id_from_json(*id).value_or(Id{std::int64_t{0}});
        out.responses.push_back(answer_request(server, request_id, method_text, params));
        return out;
    }
    if (named) {
        out.notifications = handle_notification(server, method_text, params, analyse_changes);
    }
    return out;
}

}  // namespace asm_tool::lsp
