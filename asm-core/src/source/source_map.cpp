#include "asm-core/src/source/source_map.hpp"

#include <algorithm>

#include "atari-text/src/utf8.hpp"

namespace asm_core {

namespace {

// No segment: the text is counted from its start under an empty name.
constexpr std::size_t no_segment = static_cast<std::size_t>(-1);

// The segment that holds `offset`: the last one starting at or before it
// (of several with one start, the later), else the first.
std::size_t segment_index_at(const SourceMap& map, std::uint32_t offset) {
    const auto& segments = map.segments;
    auto after = std::upper_bound(segments.begin(), segments.end(), offset,
                                  [](std::uint32_t value, const SourceSegment& segment) {
                                      return value < segment.start;
                                  });
    if (after == segments.begin()) {
        return 0;
    }
    return static_cast<std::size_t>(after - segments.begin()) - 1;
}

// Advances over the characters that start before `limit`. A CR directly
// followed by LF counts as a character; the LF then ends the line.
void walk_characters(std::string_view text, std::uint64_t limit, std::uint64_t& pos,
                     std::uint32_t& line, std::uint32_t& column) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    while (pos < limit) {
        const char c = text[pos];
        if (c == '\n' || (c == '\r' && (pos + 1 >= text.size() || text[pos + 1] != '\n'))) {
            ++line;
            column = 1;
            ++pos;
            continue;
        }
        const std::size_t length = atari_text::utf8::sequence_length(bytes + pos, text.size() - pos);
        pos += length == 0 ? 1 : length;
        ++column;
    }
}

// The first CR or LF at or after `pos`. The search stops at the first of
// either: a text of CR-ended lines holds no LF, and looking for one first
// walked the rest of the text for every line.
std::optional<std::size_t> line_end(std::string_view text, std::size_t pos) {
    for (std::size_t at = pos; at < text.size(); ++at) {
        if (text[at] == '\n' || text[at] == '\r') {
            return at;
        }
    }
    return std::nullopt;
}

} // namespace

void push_source_segment(SourceMap& map, std::uint32_t start, std::string_view file,
                         std::uint32_t base_line) {
    map.segments.push_back(SourceSegment{std::string(file), start, base_line});
}

void add_source_segment(SourceMap& map, std::uint32_t start, std::string_view file,
                        std::uint32_t base_line) {
    push_source_segment(map, start, file, base_line);
}

std::optional<std::string_view> source_file_at(const SourceMap& map, std::uint32_t offset) {
    if (map.segments.empty()) {
        return std::nullopt;
    }
    return map.segments[segment_index_at(map, offset)].file;
}

std::optional<std::string_view> SourceFileCursor::seek(std::uint32_t offset) {
    if (map_ == nullptr || map_->segments.empty()) {
        return std::nullopt;
    }
    const auto& segments = map_->segments;
    // A few steps forward, then a search: offsets that leap back and forth
    // over many segments cost a search each, never a walk.
    constexpr int steps = 4;
    bool settled = false;
    if (segment_ == 0 || segments[segment_].start <= offset) {
        for (int step = 0; step <= steps; ++step) {
            // Of several segments with one start the later holds the
            // offset, as in the search.
            if (segment_ + 1 == segments.size() || segments[segment_ + 1].start > offset) {
                settled = true;
                break;
            }
            ++segment_;
        }
    }
    if (!settled) {
        segment_ = segment_index_at(*map_, offset);
    }
    // The first segment also holds the offsets before it.
    from_ = segment_ == 0 ? 0 : segments[segment_].start;
    to_ = segment_ + 1 == segments.size() ? std::uint64_t{1} << 32 : segments[segment_ + 1].start;
    file_ = &segments[segment_].file;
    return *file_;
}

SourceLocation locate_source_offset(const SourceMap& map, std::string_view text,
                                    std::uint32_t offset) {
    SourceLocator locator(map, text);
    return locator.locate(offset);
}

SourceLocator::SourceLocator(const SourceMap& map, std::string_view text) noexcept
    : map_(&map), text_(text) {}

SourceLocation SourceLocator::locate(std::uint32_t offset) {
    const std::size_t index = map_->segments.empty() ? no_segment : segment_index_at(*map_, offset);
    std::uint64_t start = 0;
    std::uint32_t base_line = 1;
    std::string_view file;
    if (index != no_segment) {
        const SourceSegment& segment = map_->segments[index];
        start = segment.start;
        base_line = segment.base_line;
        file = segment.file;
        // A segment that starts at or past the end of the text, or inside a
        // character, has nothing to count.
        if (start >= text_.size() || atari_text::utf8::is_continuation(
                                         static_cast<std::uint8_t>(text_[start]))) {
            return {file, base_line, 1};
        }
    }
    const std::uint64_t limit =
        std::min<std::uint64_t>(std::max<std::uint64_t>(offset, start), text_.size());
    if (index != segment_ || limit < limit_) {
        segment_ = index;
        pos_ = start;
        line_ = base_line;
        column_ = 1;
    }
    walk_characters(text_, limit, pos_, line_, column_);
    limit_ = limit;
    return {file, line_, column_};
}

std::optional<SourceLine> next_source_line(SourceLineCursor& cursor) {
    const std::string_view text = cursor.text;
    const std::size_t start = cursor.pos;
    if (start >= text.size()) {
        return std::nullopt;
    }
    const std::optional<std::size_t> end = line_end(text, start);
    if (!end) {
        cursor.pos = text.size();
        return SourceLine{text.substr(start), start, cursor.pos};
    }
    std::size_t next = *end + 1;
    if (text[*end] == '\r' && next < text.size() && text[next] == '\n') {
        ++next;
    }
    cursor.pos = next;
    return SourceLine{text.substr(start, *end - start), start, next};
}

std::optional<std::uint32_t> next_source_line_start(SourceLineCursor& cursor) {
    if (auto line = next_source_line(cursor)) {
        return static_cast<std::uint32_t>(line->start);
    }
    return std::nullopt;
}

} // namespace asm_core
