#pragma once

// The records that cross the editor channel: the JSON-RPC envelope, the
// params the server reads and the results and notifications it writes. They
// are the protocol's own and stand apart from the assembler's records of the
// same names.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace asm_tool::lsp {

// Objects are ordered maps, so every payload is written with its keys in
// ascending byte order.
using Json = nlohmann::json;

// A request identifier: a signed 64-bit integer or a text.
using Id = std::variant<std::int64_t, std::string>;

struct ResponseError {
    std::int32_t code = 0;
    std::string message;
};

// A success carries a result (possibly null), an error response an error.
struct Response {
    Id id;
    std::optional<Json> result;
    std::optional<ResponseError> error;
};

struct Notification {
    std::string method;
    std::optional<Json> params;
};

Response success_response(Id id, Json result);
Response error_response(Id id, std::int32_t code, std::string message);
Notification new_notification(std::string method, Json params);

// What one incoming message produced, in writing order.
struct MessageOutput {
    std::vector<Response> responses;
    std::vector<Notification> notifications;
};

inline constexpr std::int32_t kParseError = -32700;
inline constexpr std::int32_t kInvalidRequest = -32600;
inline constexpr std::int32_t kMethodNotFound = -32601;
inline constexpr std::int32_t kInvalidParams = -32602;

// A zero-based line and a character counted in UTF-16 code units.
struct Position {
    std::uint32_t line = 0;
    std::uint32_t character = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

struct Range {
    Position start;
    Position end;
    friend bool operator==(const Range&, const Range&) = default;
};

struct Location {
    std::string uri;
    Range range;
};

// Params read by the server.
struct TextDocumentIdentifier {
    std::string uri;
};

struct VersionedTextDocumentIdentifier {
    std::string uri;
    std::int32_t version = 0;
};

struct TextDocumentItem {
    std::string uri;
    std::string language_id;
    std::int32_t version = 0;
    std::string text;
};

// Without a range the text replaces the whole document.
struct TextDocumentContentChangeEvent {
    std::optional<Range> range;
    std::string text;
};

struct DidOpenTextDocumentParams {
    TextDocumentItem text_document;
};

struct DidChangeTextDocumentParams {
    VersionedTextDocumentIdentifier text_document;
    std::vector<TextDocumentContentChangeEvent> content_changes;
};

struct DidCloseTextDocumentParams {
    TextDocumentIdentifier text_document;
};

// The params of hover, definition and completion: a document and a place in it.
struct TextDocumentPositionParams {
    TextDocumentIdentifier text_document;
    Position position;
};
using HoverParams = TextDocumentPositionParams;
using GotoDefinitionParams = TextDocumentPositionParams;
using CompletionParams = TextDocumentPositionParams;

struct DocumentSymbolParams {
    TextDocumentIdentifier text_document;
};

struct ReferenceContext {
    bool include_declaration = false;
};

struct ReferenceParams {
    TextDocumentIdentifier text_document;
    Position position;
    std::optional<ReferenceContext> context;
};

// Results and notifications written by the server.
struct MarkupContent {
    std::string kind;
    std::string value;
};

struct Hover {
    MarkupContent contents;
    std::optional<Range> range;
};

struct DocumentSymbol {
    std::string name;
    std::optional<std::string> detail;
    std::uint32_t kind = 0;  // the protocol's SymbolKind number
    Range range;
    Range selection_range;
    std::optional<std::vector<DocumentSymbol>> children;
};

struct TextEdit {
    Range range;
    std::string new_text;
};

struct CompletionItem {
    std::string label;
    std::optional<std::uint32_t> kind;  // CompletionItemKind, 1 and up
    std::optional<std::string> detail;
    std::optional<MarkupContent> documentation;
    std::optional<std::string> insert_text;
    std::optional<TextEdit> text_edit;
};

inline constexpr std::uint32_t kSeverityError = 1;
inline constexpr std::uint32_t kSeverityWarning = 2;

struct Diagnostic {
    Range range;
    std::optional<std::uint32_t> severity;
    std::optional<std::string> code;
    std::optional<std::string> source;
    std::string message;
};

struct PublishDiagnosticsParams {
    std::string uri;
    std::optional<std::int32_t> version;
    std::vector<Diagnostic> diagnostics;
};

struct CompletionOptions {
    std::vector<std::string> trigger_characters;
};

struct ServerCapabilities {
    std::optional<std::uint32_t> text_document_sync;
    std::optional<bool> hover_provider;
    std::optional<bool> document_symbol_provider;
    std::optional<bool> definition_provider;
    std::optional<bool> references_provider;
    std::optional<CompletionOptions> completion_provider;
};

struct ServerInfo {
    std::string name;
    std::optional<std::string> version;
};

struct InitializeResult {
    ServerCapabilities capabilities;
    std::optional<ServerInfo> server_info;
};

}  // namespace asm_tool::lsp
