/*
 * Drives the language server in two ways. For a whole session, message texts are wrapped in
 * Content-Length frames, fed through an in-memory source to the server loop, and the written
 * output is split back into message bodies. For single features, a server is filled with documents
 * directly and its request handlers are called without any framing, so a document has to be opened
 * before a request can find it. The remaining helpers build message texts and print ranges for
 * comparison.
 */
#pragma once

// In-memory streams and frame helpers for the language-server tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "asm/src/lsp/framing.hpp"
#include "asm/src/lsp/server.hpp"
#include "fs/src/mem/mem_fs.hpp"

namespace lsp_test {

namespace lsp = asm_tool::lsp;

// Hands out its text in reads of at most `chunk` bytes.
class StringSource final : public lsp::ByteSource {
 public:
    // A small chunk splits headers and bodies over several reads. It must be at least 1, as 0
    // would never move forward.
    explicit StringSource(std::string text, std::size_t chunk = 8192)
        : text_(std::move(text)), chunk_(chunk) {}

    std::expected<std::size_t, fs::IoError> read(std::span<std::uint8_t> buffer) override {
        // Ten bytes with a chunk of 4 and a large buffer come out as 4, 4, 2 and then 0 for the
        // end. The position never passes the size, so the subtraction cannot wrap.
        const std::size_t n = std::min({buffer.size(), chunk_, text_.size() - at_});
        std::memcpy(buffer.data(), text_.data() + at_, n);
        at_ += n;
        return n;
    }

    // Whether every byte was taken.
    bool drained() const { return at_ == text_.size(); }

 private:
    std::string text_;
    std::size_t chunk_;
    std::size_t at_ = 0;
};

// Keeps everything written, in order, and never reports an error; flushes are only counted.
class StringSink final : public lsp::ByteSink {
 public:
    std::expected<void, fs::IoError> write_all(std::string_view bytes) override {
        text.append(bytes);
        return {};
    }
    std::expected<void, fs::IoError> flush() override {
        ++flushes;
        return {};
    }

    std::string text;
    int flushes = 0;
};

// The length counts bytes, not characters, as the protocol requires: "{}" becomes "Content-Length:
// 2", a blank line and "{}".
inline std::string frame(std::string_view body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

inline std::string frames(std::initializer_list<std::string_view> bodies) {
    std::string out;
    for (std::string_view body : bodies) out += frame(body);
    return out;
}

// The bodies of written frames, in order; a malformed frame fails the test.
inline std::vector<std::string> bodies_of(std::string_view output) {
    std::vector<std::string> bodies;
    constexpr std::string_view head = "Content-Length: ";
    while (!output.empty()) {
        // Not fatal, because an ASSERT cannot be used in a function that returns a value; the
        // break below ends the loop instead.
        EXPECT_TRUE(output.starts_with(head)) << output;
        if (!output.starts_with(head)) break;
        const std::size_t end = output.find("\r\n\r\n");
        // The number ends at the carriage return, where stoul stops, so the text passed to it may
        // run on beyond the digits.
        const std::size_t length = std::stoul(std::string(output.substr(head.size(), end)));
        bodies.emplace_back(output.substr(end + 4, length));
        output.remove_prefix(end + 4 + length);
    }
    return bodies;
}

// The bodies of the frames received whole so far; a partial frame is left.
inline std::vector<std::string> complete_bodies(std::string_view output) {
    std::vector<std::string> bodies;
    constexpr std::string_view head = "Content-Length: ";
    for (;;) {
        const std::size_t end = output.find("\r\n\r\n");
        // Also the way out once the output is used up. Unlike bodies_of, text with another start
        // ends the scan without failing the test.
        if (!output.starts_with(head) || end == std::string_view::npos) return bodies;
        const std::size_t length = std::stoul(std::string(output.substr(head.size(), end)));
        // For the body "{}" the header is 17 bytes, so the frame is whole from 17 + 4 + 2 = 23
        // bytes on.
        if (output.size() < end + 4 + length) return bodies;
        bodies.emplace_back(output.substr(end + 4, length));
        output.remove_prefix(end + 4 + length);
    }
}

struct SessionResult {
    std::uint32_t code = 0;
    std::string output;
    std::string errors;
    std::vector<std::string> bodies;
};

// The caller keeps the server and can look at its state after the session, or run another one on
// it.
inline SessionResult run_session(lsp::LspServer& server, std::string input,
                                 std::size_t chunk = 8192) {
    StringSource source(std::move(input), chunk);
    StringSink output;
    StringSink errors;
    SessionResult result;
    result.code = lsp::serve_session(server, source, output, errors);
    result.output = output.text;
    result.errors = errors.text;
    // Splitting the output here means that malformed framing fails any test that runs a session.
    result.bodies = bodies_of(output.text);
    return result;
}

inline SessionResult run_session(std::string input, std::size_t chunk = 8192) {
    // This server lives only for the call; use the other overload to examine it afterwards.
    lsp::LspServer server(fs::shared_posix_mem_fs());
    return run_session(server, std::move(input), chunk);
}

// A JSON text quoted as a JSON string value.
inline std::string quoted(std::string_view text) {
    // Escapes only the quote, backslash, newline, carriage return and tab. Other control
    // characters would pass through and make invalid JSON, so the text must not hold them.
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Gives the bare message; it still needs frame() before it goes into a session.
inline std::string did_open(std::string_view uri, std::string_view text, int version = 1) {
    return R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":)" +
           quoted(uri) + R"(,"languageId":"m68k","version":)" + std::to_string(version) +
           R"(,"text":)" + quoted(text) + "}}}";
}

// The changes are inserted as they are, so they must already be a JSON array, while the URI is
// quoted here.
inline std::string did_change(std::string_view uri, int version, std::string_view changes) {
    return R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":)" +
           quoted(uri) + R"(,"version":)" + std::to_string(version) + R"(},"contentChanges":)" +
           std::string(changes) + "}}";
}

inline std::string did_close(std::string_view uri) {
    return R"({"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":)" +
           quoted(uri) + "}}}";
}

// Has no version key, unlike clean_publication; the two texts are otherwise alike.
inline std::string empty_publication(std::string_view uri) {
    return R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":)" +
           quoted(uri) + "}}";
}

inline std::string clean_publication(std::string_view uri, int version) {
    return R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":)" +
           quoted(uri) + R"(,"version":)" + std::to_string(version) + "}}";
}

}  // namespace lsp_test

#include <optional>
#include <span>

#include "asm/src/lsp/feature_requests.hpp"
#include "asm/src/lsp/wire_json.hpp"

namespace lsp_test {

// A server over an in-memory disk holding /w; documents are opened without
// an analysis, and the feature handlers are called directly.
class FeatureServer {
 public:
    FeatureServer()
        : disk(std::make_shared<fs::MemFs>(fs::new_mem_fs())), server(disk) {
        // A constructor cannot use ASSERT, so a failure is recorded and construction goes on.
        EXPECT_TRUE(disk->create_dir_all("/w"));
    }

    void open(const std::string& uri, std::string text, int version = 1) {
        // Opening the same URI again replaces the document, its text and its version.
        server.documents.insert_or_assign(lsp::document_key(uri), lsp::Document(uri, version, std::move(text)));
    }

    void write(std::string_view path, std::string_view text) {
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                  text.size());
        // On failure this leaves only write(); the calling test carries on, already marked as
        // failed.
        ASSERT_TRUE(disk->write_file(path, bytes));
    }

    static lsp::TextDocumentPositionParams at(const std::string& uri, std::uint32_t line,
                                              std::uint32_t character) {
        return {{uri}, {line, character}};
    }

    lsp::Json hover(const std::string& uri, std::uint32_t line, std::uint32_t character) const {
        // The result is dereferenced unchecked, so the handler must supply one; finding nothing is
        // a JSON null, not a missing result.
        return *lsp::handle_hover(server, lsp::Id{1}, at(uri, line, character)).result;
    }
    // The hover's Markdown, or "null".
    std::string hover_text(const std::string& uri, std::uint32_t line, std::uint32_t character) const {
        const lsp::Json result = hover(uri, line, character);
        return result.is_null() ? "null" : result["contents"]["value"].get<std::string>();
    }
    lsp::Json definition(const std::string& uri, std::uint32_t line, std::uint32_t character) const {
        return *lsp::handle_definition(server, lsp::Id{1}, at(uri, line, character)).result;
    }
    lsp::Json references(const std::string& uri, std::uint32_t line, std::uint32_t character,
                         std::optional<bool> include_declaration = std::nullopt) const {
        lsp::ReferenceParams params{{uri}, {line, character}, std::nullopt};
        // Without the argument the context is left out altogether, which is a different request
        // from one that says false.
        if (include_declaration) params.context = lsp::ReferenceContext{*include_declaration};
        return *lsp::handle_references(server, lsp::Id{1}, params).result;
    }
    lsp::Json completion(const std::string& uri, std::uint32_t line, std::uint32_t character) const {
        return *lsp::handle_completion(server, lsp::Id{1}, at(uri, line, character)).result;
    }
    lsp::Json symbols(const std::string& uri) const {
        return *lsp::handle_document_symbol(server, lsp::Id{1}, lsp::DocumentSymbolParams{{uri}}).result;
    }

    // Must stay declared before the server, which is constructed from it. Both use the same disk,
    // so files written by a test are there for the server.
    std::shared_ptr<fs::MemFs> disk;
    lsp::LspServer server;
};

// "line:character-line:character" of a JSON range.
inline std::string range_text(const lsp::Json& range) {
    return std::to_string(range["start"]["line"].get<int>()) + ":" +
           std::to_string(range["start"]["character"].get<int>()) + "-" +
           std::to_string(range["end"]["line"].get<int>()) + ":" +
           std::to_string(range["end"]["character"].get<int>());
}

}  // namespace lsp_test
