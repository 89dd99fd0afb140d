#pragma once

// One document the editor holds open: its URI, version and current text with
// an index of line starts, and the conversions between the editor's
// positions (UTF-16 units) and byte offsets into the text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asm/src/lsp/records.hpp"

namespace asm_tool::lsp {

// The largest text the server keeps and analyses, and the largest file it
// reads. A larger document is not kept: its URI gets one diagnostic that
// says so, and requests about it are answered as for a closed document.
inline constexpr std::size_t kMaxDocumentBytes = 64 * 1024 * 1024;

class Document {
 public:
    Document(std::string uri, std::int32_t version, std::string text);

    const std::string& uri() const { return uri_; }
    std::int32_t version() const { return version_; }
    void set_version(std::int32_t version) { version_ = version; }
    const std::string& text() const { return text_; }
    // One more than the number of line feeds.
    std::size_t line_count() const { return line_starts_.size(); }

    void set_text(std::string text);
    // False, with nothing changed, for a range that ends before it starts.
    bool apply_change(TextDocumentContentChangeEvent change);

    // Positions past a line's end or past the last line are clamped.
    std::size_t offset_at(std::uint32_t line, std::uint32_t character) const;
    // An offset inside a character is taken as that character's start.
    Position position_at(std::size_t offset) const;
    Range range_of(std::size_t start, std::size_t end) const;
    // Without its line feed and one carriage return before it; none past the last line.
    std::optional<std::string_view> line_text(std::uint32_t line) const;

 private:
    void index_lines();

    std::string uri_;
    std::int32_t version_ = 0;
    std::string text_;
    std::vector<std::uint64_t> line_starts_;
};

// The number of UTF-16 code units of a text.
std::uint32_t utf16_len(std::string_view text);

}  // namespace asm_tool::lsp
