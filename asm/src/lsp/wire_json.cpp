/*
 * Translates between JSON-RPC text and the server's typed records. Incoming text passes through a
 * depth-limited SAX parse into a Json tree, from which the from_json functions fill records by way
 * of RecordReader. Errors travel back as text, and each enclosing record puts its field name in
 * front. Outgoing records become Json trees through the to_json overloads, while to_json_text
 * writes the envelope around them as text. Fields must be read in the record's order, because a
 * record may also arrive as an array read by position.
 */
#include "asm/src/lsp/wire_json.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <utility>

namespace asm_tool::lsp {
namespace {

// Builds the value through the library's own tree builder while counting
// nesting, so the depth limit is met before anything deeper is held.
class DepthLimitedSax {
 public:
    // The false turns off the builder's exceptions, so a syntax error comes back as a false
    // return. The builder writes straight into root, which must outlive this object.
    explicit DepthLimitedSax(Json& root) : builder_(root, false) {}

    // Scalars go straight to the builder; only objects and arrays count towards the depth.
    bool null() { return builder_.null(); }
    bool boolean(bool value) { return builder_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return builder_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return builder_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return builder_.number_float(value, text);
    }
    bool string(Json::string_t& value) { return builder_.string(value); }
    bool binary(Json::binary_t& value) { return builder_.binary(value); }
    bool key(Json::string_t& value) { return builder_.key(value); }
    // enter() runs first, so the builder is not told of a container past the limit; the false
    // result stops the parse.
    bool start_object(std::size_t count) { return enter() && builder_.start_object(count); }
    bool end_object() {
        // Leaving a container gives its level back, so siblings do not add up: "[[],[]]" reaches
        // depth 2, not 3.
        --depth_;
        return builder_.end_object();
    }
    bool start_array(std::size_t count) { return enter() && builder_.start_array(count); }
    bool end_array() {
        --depth_;
        return builder_.end_array();
    }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& fault) {
        error_ = fault.what();
        // The library's own prefix ("[json.exception.parse_error.101] ") says nothing to a user.
        if (error_.starts_with('[')) {
            // A text without a closing "] " is kept whole.
            if (const std::size_t close = error_.find("] "); close != std::string::npos) {
                error_.erase(0, close + 2);
            }
        }
        // With exceptions off the builder returns false here, which ends the parse.
        return builder_.parse_error(position, token, fault);
    }

    const std::string& error() const { return error_; }

 private:
    bool enter() {
        // Exactly kMaxJsonDepth levels are accepted and the next one is refused. The count is not
        // taken back on refusal, as the parse ends there.
        if (++depth_ <= kMaxJsonDepth) return true;
        // The library does not call parse_error when a handler returns false, so the message has
        // to be set here.
        error_ = fmt::format("arrays and objects nested more than {} levels deep", kMaxJsonDepth);
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Json> builder_;
    // Containers open at this point of the parse.
    std::size_t depth_ = 0;
    std::string error_;
};

// Reads a record from an object by key or from an array by position, one
// field at a time in the record's order.
class RecordReader {
 public:
    // A constructor cannot return the failure, so it is recorded and the first field read reports
    // it. This text therefore wins over a "missing" message.
    explicit RecordReader(const Json& value) : value_(value) {
        if (!value.is_object() && !value.is_array()) fail("not an object or an array");
    }

    // An empty error text means success, so a failure must carry a non-empty message.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // Null counts as present here and goes to `read`, which decides; read_text, for one, answers
    // "not a string".
    template <typename T, typename Read>
    bool required(const char* key, T& out, Read read) {
        const Json* field = next(key);
        // Checked before the null pointer, so that a value of the wrong kind is not reported as a
        // missing field.
        if (!ok()) return false;
        if (field == nullptr) return fail(fmt::format("missing \"{}\"", key));
        return take(key, *field, out, read);
    }

    // Null reads as absent.
    template <typename T, typename Read>
    bool optional(const char* key, std::optional<T>& out, Read read) {
        // The position advances even when the field is absent or null: in the change ["x"] the
        // text would be taken for the range, while [null, "x"] gives no range and the text "x".
        const Json* field = next(key);
        if (!ok()) return false;
        if (field == nullptr || field->is_null()) return true;
        // Read into a local first, so `out` stays untouched when the value is unreadable.
        T value{};
        if (!take(key, *field, value, read)) return false;
        out = std::move(value);
        return true;
    }

    // Absent keeps the default; null is refused.
    template <typename T, typename Read>
    bool defaulted(const char* key, T& out, Read read) {
        const Json* field = next(key);
        if (!ok()) return false;
        // In an array, absent means that the array ended before this position.
        if (field == nullptr) return true;
        return take(key, *field, out, read);
    }

    // An array may not hold more elements than the record has fields.
    bool finish() {
        // Must come after the last field, since fields_ counts those asked for so far. The
        // position [3,4,5] fails with 3 elements against 2 fields; unknown keys in an object pass
        // unnoticed.
        if (ok() && value_.is_array() && value_.size() > fields_) return fail("too many elements");
        return ok();
    }

 private:
    // Finds the next field by name or by position; null pointer means absent. The count goes up
    // for objects too, but only arrays use it.
    const Json* next(const char* key) {
        ++fields_;
        if (value_.is_object()) {
            const auto found = value_.find(key);
            return found == value_.end() ? nullptr : &*found;
        }
        // fields_ already includes this field, so the first call reads index 0.
        if (value_.is_array() && fields_ <= value_.size()) return &value_[fields_ - 1];
        return nullptr;
    }

    // Each level adds its field name, so a nested failure reads as a path: "position": "line": not
    // an unsigned 32-bit integer.
    template <typename T, typename Read>
    bool take(const char* key, const Json& field, T& out, Read read) {
        auto value = read(field);
        if (!value) return fail(fmt::format("\"{}\": {}", key, value.error()));
        out = std::move(*value);
        return true;
    }

    // Keeps the first error, and returns false so that callers can return the call itself.
    bool fail(std::string error) {
        if (error_.empty()) error_ = std::move(error);
        return false;
    }

    // A reference, not a copy: the JSON value must outlive the reader.
    const Json& value_;
    std::size_t fields_ = 0;
    std::string error_;
};

// Meant for use after a reader step has returned false; before that the error text is empty.
template <typename T>
std::unexpected<std::string> unreadable(const RecordReader& reader) {
    return std::unexpected(reader.error());
}

// This and the readers below share the shape RecordReader::take expects: a Json in, a value or an
// error text out.
ReadResult<std::string> read_text(const Json& value) {
    if (!value.is_string()) return std::unexpected("not a string");
    return value.get_ref<const std::string&>();
}

// The parser marks only integers without a minus sign as unsigned, so -1 and 1.0 are refused by
// type and 4294967296 by range.
ReadResult<std::uint32_t> read_u32(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<Json::number_unsigned_t>();
        if (number <= std::numeric_limits<std::uint32_t>::max()) {
            return static_cast<std::uint32_t>(number);
        }
    }
    return std::unexpected("not an unsigned 32-bit integer");
}

// Unsigned is tested first because is_number_integer() is also true for unsigned values.
// 2147483647 passes and 2147483648 is refused.
ReadResult<std::int32_t> read_i32(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<Json::number_unsigned_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
            return static_cast<std::int32_t>(number);
        }
    } else if (value.is_number_integer()) {
        // Parsed text is stored as signed only when it has a minus sign, so the lower bound is the
        // one to check.
        const auto number = value.get<Json::number_integer_t>();
        if (number >= std::numeric_limits<std::int32_t>::min()) {
            return static_cast<std::int32_t>(number);
        }
    }
    return std::unexpected("not a signed 32-bit integer");
}

// Numbers do not stand in for truth values: 0 and 1 are refused, as is null.
ReadResult<bool> read_bool(const Json& value) {
    if (!value.is_boolean()) return std::unexpected("not a boolean");
    return value.get<bool>();
}

// The || chain stops at the first failing step, and its message is returned. {"uri": "x"} and
// ["x"] give the same record.
ReadResult<TextDocumentIdentifier> read_identifier(const Json& value) {
    RecordReader reader(value);
    TextDocumentIdentifier out;
    if (!reader.required("uri", out.uri, read_text) || !reader.finish()) {
        return unreadable<TextDocumentIdentifier>(reader);
    }
    return out;
}

// The version is mandatory here: a missing one and a null both fail.
ReadResult<VersionedTextDocumentIdentifier> read_versioned_identifier(const Json& value) {
    RecordReader reader(value);
    VersionedTextDocumentIdentifier out;
    if (!reader.required("uri", out.uri, read_text) ||
        !reader.required("version", out.version, read_i32) || !reader.finish()) {
        return unreadable<VersionedTextDocumentIdentifier>(reader);
    }
    return out;
}

// The order of these calls is the order of the array form: uri, languageId, version, text.
ReadResult<TextDocumentItem> read_item(const Json& value) {
    RecordReader reader(value);
    TextDocumentItem out;
    if (!reader.required("uri", out.uri, read_text) ||
        !reader.required("languageId", out.language_id, read_text) ||
        !reader.required("version", out.version, read_i32) ||
        !reader.required("text", out.text, read_text) || !reader.finish()) {
        return unreadable<TextDocumentItem>(reader);
    }
    return out;
}

// A missing or null range leaves out.range empty, which the protocol defines as the text replacing
// the whole document.
ReadResult<TextDocumentContentChangeEvent> read_change(const Json& value) {
    RecordReader reader(value);
    TextDocumentContentChangeEvent out;
    if (!reader.optional("range", out.range, range_from_json) ||
        !reader.required("text", out.text, read_text) || !reader.finish()) {
        return unreadable<TextDocumentContentChangeEvent>(reader);
    }
    return out;
}

// One unreadable change refuses the whole list, so a caller does not get part of an edit sequence.
// An empty array gives an empty list.
ReadResult<std::vector<TextDocumentContentChangeEvent>> read_changes(const Json& value) {
    if (!value.is_array()) return std::unexpected("not an array");
    std::vector<TextDocumentContentChangeEvent> out;
    out.reserve(value.size());
    for (const Json& element : value) {
        auto change = read_change(element);
        if (!change) return std::unexpected(std::move(change.error()));
        out.push_back(std::move(*change));
    }
    return out;
}

// Without the key, include_declaration keeps the value ReferenceContext itself starts with.
ReadResult<ReferenceContext> read_reference_context(const Json& value) {
    RecordReader reader(value);
    ReferenceContext out;
    if (!reader.defaulted("includeDeclaration", out.include_declaration, read_bool) ||
        !reader.finish()) {
        return unreadable<ReferenceContext>(reader);
    }
    return out;
}

// Keeps the key in the output with null for an absent value, where the other to_json functions
// leave the key out.
template <typename T>
Json optional_or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// The envelope's own text for an Id.
void append_id(std::string& out, const Id& id) {
    // A number is written bare and a string quoted and escaped, so the ids 7 and "7" stay distinct
    // for the client matching replies to requests.
    if (const auto* number = std::get_if<std::int64_t>(&id)) {
        out += std::to_string(*number);
    } else {
        out += compact_json_text(Json(std::get<std::string>(id)));
    }
}

}  // namespace

// This and error_response fill exactly one of result and error, as JSON-RPC demands of a response.
Response success_response(Id id, Json result) {
    return Response{std::move(id), std::move(result), std::nullopt};
}

Response error_response(Id id, std::int32_t code, std::string message) {
    return Response{std::move(id), std::nullopt, ResponseError{code, std::move(message)}};
}

Notification new_notification(std::string method, Json params) {
    return Notification{std::move(method), std::move(params)};
}

// Parses one complete message. The last two arguments make text after the value an error and leave
// comments unaccepted.
std::expected<Json, std::string> parse_json_message(std::string_view text) {
    Json value;
    DepthLimitedSax sax(value);
    if (!Json::sax_parse(text, &sax, nlohmann::detail::input_format_t::json, true, false)) {
        // The fallback covers a parse that stopped without leaving a message.
        return std::unexpected(sax.error().empty() ? std::string("unreadable JSON") : sax.error());
    }
    return value;
}

// Indent -1 puts everything on one line, and characters beyond ASCII stay as UTF-8. The replace
// handler turns invalid UTF-8 into U+FFFD, where the library's default would throw in the middle
// of a reply.
std::string compact_json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Written by hand, the envelope has a fixed member order and the result is serialised without
// first being copied into a larger tree.
std::string to_json_text(const Response& response) {
    std::string out;
    out.reserve(128);
    out += R"({"jsonrpc":"2.0","id":)";
    append_id(out, response.id);
    // Tests whether a result is held, not what it is: a JSON null still goes out as "result":null,
    // which a successful response needs.
    if (response.result) {
        out += R"(,"result":)";
        out += compact_json_text(*response.result);
    }
    if (response.error) {
        out += R"(,"error":{"code":)";
        out += std::to_string(response.error->code);
        out += R"(,"message":)";
        // Passing through Json quotes the message and escapes its quotes and control characters.
        out += compact_json_text(Json(response.error->message));
        out += '}';
    }
    out += '}';
    return out;
}

std::string to_json_text(const Notification& notification) {
    std::string out;
    out.reserve(128);
    out += R"({"jsonrpc":"2.0","method":)";
    out += compact_json_text(Json(notification.method));
    // Absent params leave the member out altogether.
    if (notification.params) {
        out += R"(,"params":)";
        out += compact_json_text(*notification.params);
    }
    out += '}';
    return out;
}

Json to_json(const Position& position) {
    return Json{{"line", position.line}, {"character", position.character}};
}

Json to_json(const Range& range) {
    return Json{{"start", to_json(range.start)}, {"end", to_json(range.end)}};
}

Json to_json(const Location& location) {
    return Json{{"uri", location.uri}, {"range", to_json(location.range)}};
}

Json to_json(const MarkupContent& content) {
    return Json{{"kind", content.kind}, {"value", content.value}};
}

Json to_json(const Hover& hover) {
    // The library turns a list made only of pairs led by a string into an object; the double
    // braces make this a list of one such pair.
    Json out{{"contents", to_json(hover.contents)}};
    // An absent range is left out rather than sent as null.
    if (hover.range) out["range"] = to_json(*hover.range);
    return out;
}

Json to_json(const DocumentSymbol& symbol) {
    // Children are written one level at a time with an explicit stack, so a
    // deep symbol tree cannot exhaust the call stack.
    struct Pending {
        // Points into the caller's symbol tree, which stays unchanged during the walk.
        const DocumentSymbol* symbol;
        // The slot in the output tree that this symbol fills.
        Json* out;
    };
    Json root;
    std::vector<Pending> stack{{&symbol, &root}};
    while (!stack.empty()) {
        // Copied, because pop_back destroys the element.
        const Pending item = stack.back();
        stack.pop_back();
        Json& out = *item.out;
        out = Json::object();
        out["name"] = item.symbol->name;
        if (item.symbol->detail) out["detail"] = *item.symbol->detail;
        out["kind"] = item.symbol->kind;
        out["range"] = to_json(item.symbol->range);
        out["selectionRange"] = to_json(item.symbol->selection_range);
        if (item.symbol->children) {
            // A child list that is present but empty is written as [], an absent one not at all.
            Json& children = out["children"] = Json::array();
            // All slots are made before any address is taken: growing the array may move its
            // elements and would leave the pointers on the stack dangling.
            for (std::size_t i = 0; i < item.symbol->children->size(); ++i) {
                children.push_back(Json());
            }
            // The last child is popped first, but each fills its own slot, so the children keep
            // their order in the output.
            for (std::size_t i = 0; i < item.symbol->children->size(); ++i) {
                stack.push_back({&(*item.symbol->children)[i], &children[i]});
            }
        }
    }
    return root;
}

// Only the label is certain to appear; each optional field is written when it holds a value.
Json to_json(const CompletionItem& item) {
    Json out{{"label", item.label}};
    if (item.kind) out["kind"] = *item.kind;
    if (item.detail) out["detail"] = *item.detail;
    if (item.documentation) out["documentation"] = to_json(*item.documentation);
    if (item.insert_text) out["insertText"] = *item.insert_text;
    if (item.text_edit) {
        out["textEdit"] = Json{{"range", to_json(item.text_edit->range)},
                               {"newText", item.text_edit->new_text}};
    }
    return out;
}

Json to_json(const Diagnostic& diagnostic) {
    Json out{{"range", to_json(diagnostic.range)}, {"message", diagnostic.message}};
    if (diagnostic.severity) out["severity"] = *diagnostic.severity;
    if (diagnostic.code) out["code"] = *diagnostic.code;
    if (diagnostic.source) out["source"] = *diagnostic.source;
    return out;
}

Json to_json(const PublishDiagnosticsParams& params) {
    // The list is written even when empty, since in the protocol an empty list clears what was
    // shown for the URI before.
    Json out{{"uri", params.uri}, {"diagnostics", Json::array()}};
    if (params.version) out["version"] = *params.version;
    Json& list = out["diagnostics"];
    for (const Diagnostic& diagnostic : params.diagnostics) list.push_back(to_json(diagnostic));
    return out;
}

// Capabilities that are off appear as null, while server info and its version are left out when
// absent.
Json to_json(const InitializeResult& result) {
    const ServerCapabilities& caps = result.capabilities;
    Json capabilities{
        {"textDocumentSync", optional_or_null(caps.text_document_sync)},
        {"hoverProvider", optional_or_null(caps.hover_provider)},
        {"documentSymbolProvider", optional_or_null(caps.document_symbol_provider)},
        {"definitionProvider", optional_or_null(caps.definition_provider)},
        {"referencesProvider", optional_or_null(caps.references_provider)},
        {"completionProvider", nullptr},
    };
    // Replaces the null put in above, since the options need an object built for them.
    if (caps.completion_provider) {
        capabilities["completionProvider"] =
            Json{{"triggerCharacters", caps.completion_provider->trigger_characters}};
    }
    Json out{{"capabilities", std::move(capabilities)}};
    if (result.server_info) {
        Json info{{"name", result.server_info->name}};
        if (result.server_info->version) info["version"] = *result.server_info->version;
        out["serverInfo"] = std::move(info);
    }
    return out;
}

// Integers must fit 64 signed bits: 9223372036854775807 is accepted and the next number refused.
// Fractions and null are refused too.
ReadResult<Id> id_from_json(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<Json::number_unsigned_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return Id{static_cast<std::int64_t>(number)};
        }
    } else if (value.is_number_integer()) {
        return Id{value.get<Json::number_integer_t>()};
    } else if (value.is_string()) {
        return Id{value.get<std::string>()};
    }
    return std::unexpected("not an integer or a string");
}

// Both numbers go through read_u32, so a negative line or character is an error and is not
// clamped.
ReadResult<Position> position_from_json(const Json& value) {
    RecordReader reader(value);
    Position out;
    if (!reader.required("line", out.line, read_u32) ||
        !reader.required("character", out.character, read_u32) || !reader.finish()) {
        return unreadable<Position>(reader);
    }
    return out;
}

// Also passed to read_change as a field reader, where an error gains the prefix "range".
ReadResult<Range> range_from_json(const Json& value) {
    RecordReader reader(value);
    Range out;
    if (!reader.required("start", out.start, position_from_json) ||
        !reader.required("end", out.end, position_from_json) || !reader.finish()) {
        return unreadable<Range>(reader);
    }
    return out;
}

ReadResult<DidOpenTextDocumentParams> did_open_from_json(const Json& value) {
    RecordReader reader(value);
    DidOpenTextDocumentParams out;
    if (!reader.required("textDocument", out.text_document, read_item) || !reader.finish()) {
        return unreadable<DidOpenTextDocumentParams>(reader);
    }
    return out;
}

// Every change is read before the record is returned, so a malformed one refuses the message as a
// whole.
ReadResult<DidChangeTextDocumentParams> did_change_from_json(const Json& value) {
    RecordReader reader(value);
    DidChangeTextDocumentParams out;
    if (!reader.required("textDocument", out.text_document, read_versioned_identifier) ||
        !reader.required("contentChanges", out.content_changes, read_changes) ||
        !reader.finish()) {
        return unreadable<DidChangeTextDocumentParams>(reader);
    }
    return out;
}

ReadResult<DidCloseTextDocumentParams> did_close_from_json(const Json& value) {
    RecordReader reader(value);
    DidCloseTextDocumentParams out;
    if (!reader.required("textDocument", out.text_document, read_identifier) ||
        !reader.finish()) {
        return unreadable<DidCloseTextDocumentParams>(reader);
    }
    return out;
}

ReadResult<TextDocumentPositionParams> position_params_from_json(const Json& value) {
    RecordReader reader(value);
    TextDocumentPositionParams out;
    if (!reader.required("textDocument", out.text_document, read_identifier) ||
        !reader.required("position", out.position, position_from_json) || !reader.finish()) {
        return unreadable<TextDocumentPositionParams>(reader);
    }
    return out;
}

ReadResult<DocumentSymbolParams> document_symbol_params_from_json(const Json& value) {
    RecordReader reader(value);
    DocumentSymbolParams out;
    if (!reader.required("textDocument", out.text_document, read_identifier) ||
        !reader.finish()) {
        return unreadable<DocumentSymbolParams>(reader);
    }
    return out;
}

// A missing or null context leaves out.context empty, whereas {} gives a context holding its
// default.
ReadResult<ReferenceParams> reference_params_from_json(const Json& value) {
    RecordReader reader(value);
    ReferenceParams out;
    if (!reader.required("textDocument", out.text_document, read_identifier) ||
        !reader.required("position", out.position, position_from_json) ||
        !reader.optional("context", out.context, read_reference_context) || !reader.finish()) {
        return unreadable<ReferenceParams>(reader);
    }
    return out;
}

}  // namespace asm_tool::lsp
