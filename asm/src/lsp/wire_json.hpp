#pragma once

// The records as JSON: payloads become generic values (objects ordered by
// key), params are read back from parsed values by key or by position, and
// the envelope is written as compact text in its fixed key order.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "asm/src/lsp/records.hpp"

namespace asm_tool::lsp {

// Arrays and objects nested deeper than this make a body unreadable.
inline constexpr std::size_t kMaxJsonDepth = 127;

// One JSON value with optional white space around it, or the reader's
// description of the fault. Nesting is counted while reading, so no depth of
// input reaches a recursive walk.
std::expected<Json, std::string> parse_json_message(std::string_view text);

// Compact JSON text; texts that are not UTF-8 are written with U+FFFD.
std::string compact_json_text(const Json& value);

std::string to_json_text(const Response& response);
std::string to_json_text(const Notification& notification);

Json to_json(const Position& position);
Json to_json(const Range& range);
Json to_json(const Location& location);
Json to_json(const MarkupContent& content);
Json to_json(const Hover& hover);
Json to_json(const DocumentSymbol& symbol);
Json to_json(const CompletionItem& item);
Json to_json(const Diagnostic& diagnostic);
Json to_json(const PublishDiagnosticsParams& params);
Json to_json(const InitializeResult& result);

// A failed read carries a description for diagnosis only.
template <typename T>
using ReadResult = std::expected<T, std::string>;

// A numeric Id from an integer that fits 64 signed bits, a text Id from a string.
ReadResult<Id> id_from_json(const Json& value);

ReadResult<Position> position_from_json(const Json& value);
ReadResult<Range> range_from_json(const Json& value);
ReadResult<DidOpenTextDocumentParams> did_open_from_json(const Json& value);
ReadResult<DidChangeTextDocumentParams> did_change_from_json(const Json& value);
ReadResult<DidCloseTextDocumentParams> did_close_from_json(const Json& value);
ReadResult<TextDocumentPositionParams> position_params_from_json(const Json& value);
ReadResult<DocumentSymbolParams> document_symbol_params_from_json(const Json& value);
ReadResult<ReferenceParams> reference_params_from_json(const Json& value);

}  // namespace asm_tool::lsp
