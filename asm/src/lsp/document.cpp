/*
 * Holds a text together with the byte offset of each line start, and converts between those
 * offsets and line and UTF-16 column pairs. Every new text, from the constructor or through
 * set_text, is followed by index_lines, because the conversions trust the index to match the text.
 * apply_change turns a range into offsets, splices a new text and hands it to set_text.
 */
#include "asm/src/lsp/document.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "atari-text/src/utf8.hpp"

namespace asm_tool::lsp {
namespace {

// Code points above U+FFFF take a surrogate pair: U+1F600 counts 2, while U+00E9 counts 1 although
// it is two bytes long.
std::uint32_t utf16_units(char32_t c) { return c > 0xFFFF ? 2 : 1; }

}  // namespace

Document::Document(std::string uri, std::int32_t version, std::string text)
    : uri_(std::move(uri)), version_(version), text_(std::move(text)) {
    index_lines();
}

// "a\nbc\n" gives 0, 2, 5: three lines, the last one empty. The entry 0 is there even for an empty
// text.
void Document::index_lines() {
    line_starts_.clear();
    line_starts_.push_back(0);
    for (std::size_t at = text_.find('\n'); at != std::string::npos;
         at = text_.find('\n', at + 1)) {
        line_starts_.push_back(at + 1);
    }
}

void Document::set_text(std::string text) {
    text_ = std::move(text);
    index_lines();
}

bool Document::apply_change(TextDocumentContentChangeEvent change) {
    if (!change.range) {
        set_text(std::move(change.text));
        return true;
    }
    // Both ends are resolved against the old text. The order test must precede the reserve, where
    // end - start would wrap.
    const std::size_t start = offset_at(change.range->start.line, change.range->start.character);
    const std::size_t end = offset_at(change.range->end.line, change.range->end.character);
    if (end < start) return false;
    std::string text;
    text.reserve(text_.size() - (end - start) + change.text.size());
    text.append(text_, 0, start);
    text.append(change.text);
    text.append(text_, end);
    set_text(std::move(text));
    return true;
}

std::size_t Document::offset_at(std::uint32_t line, std::uint32_t character) const {
    if (line >= line_starts_.size()) return text_.size();
    const std::size_t start = line_starts_[line];
    const std::size_t next =
        line + 1 < line_starts_.size() ? line_starts_[line + 1] : text_.size();
    std::string_view content(text_.data() + start, next - start);
    // The line ending is cut off so that a column past the end stops before it and not in the next
    // line.
    if (content.ends_with('\n')) {
        content.remove_suffix(1);
        if (content.ends_with('\r')) content.remove_suffix(1);
    }
    std::size_t walked = 0;
    std::uint32_t units = 0;
    // A column in the middle of a surrogate pair lands after the character: units go from 0 to 2
    // in one step.
    while (walked < content.size() && units < character) {
        const atari_text::utf8::DecodedChar c = atari_text::utf8::decode_at(content, walked);
        units += utf16_units(c.code_point);
        walked += c.length;
    }
    return start + walked;
}

Position Document::position_at(std::size_t offset) const {
    offset = std::min(offset, text_.size());
    const auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(),
                                        static_cast<std::uint64_t>(offset));
    const std::size_t line = static_cast<std::size_t>(after - line_starts_.begin()) - 1;
    const std::string_view text(text_);
    std::size_t at = line_starts_[line];
    std::uint32_t units = 0;
    while (at < offset) {
        const atari_text::utf8::DecodedChar c = atari_text::utf8::decode_at(text, at);
        if (at + c.length > offset) break;
        units += utf16_units(c.code_point);
        at += c.length;
    }
    return Position{static_cast<std::uint32_t>(
                        std::min<std::size_t>(line, std::numeric_limits<std::uint32_t>::max())),
                    units};
}

Range Document::range_of(std::size_t start, std::size_t end) const {
    return Range{position_at(start), position_at(end)};
}

std::optional<std::string_view> Document::line_text(std::uint32_t line) const {
    if (line >= line_starts_.size()) return std::nullopt;
    const std::size_t start = line_starts_[line];
    const std::size_t next =
        line + 1 < line_starts_.size() ? line_starts_[line + 1] - 1 : text_.size();
    // The view points into text_ and is valid only until the text changes.
    std::string_view content(text_.data() + start, next - start);
    if (content.ends_with('\r')) content.remove_suffix(1);
    return content;
}

std::uint32_t utf16_len(std::string_view text) {
    std::uint32_t units = 0;
    for (std::size_t at = 0; at < text.size();) {
        const atari_text::utf8::DecodedChar c = atari_text::utf8::decode_at(text, at);
        units += utf16_units(c.code_point);
        at += c.length;
    }
    return units;
}

}  // namespace asm_tool::lsp
