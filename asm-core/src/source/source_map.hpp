#pragma once

// The map from byte offsets of the flat (include-expanded) text back to the
// file, line and column a user sees, and the line iterator that every
// line-oriented step of the front end uses.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace asm_core {

// A run of consecutive lines of one file, starting at `start` in the flat
// text with line `base_line` of that file.
struct SourceSegment {
    std::string file;
    std::uint32_t start = 0;
    std::uint32_t base_line = 1;

    bool operator==(const SourceSegment&) const = default;
};

// Segments in the order the flat text was produced, so starts never
// decrease. Segments are only ever appended.
struct SourceMap {
    std::vector<SourceSegment> segments;

    bool operator==(const SourceMap&) const = default;
};

struct SourceLocation {
    std::string_view file;  // borrowed from the map; empty for an empty map
    std::uint32_t line = 1;
    std::uint32_t column = 1;  // in characters, not bytes

    bool operator==(const SourceLocation&) const = default;
};

// Appends a segment holding its own copy of the name; nothing is checked.
void push_source_segment(SourceMap& map, std::uint32_t start, std::string_view file,
                         std::uint32_t base_line);
// The same, under the name the driver and the mixed assembly use.
void add_source_segment(SourceMap& map, std::uint32_t start, std::string_view file,
                        std::uint32_t base_line);

// The file of the last segment starting at or before `offset`; an offset
// before every segment answers the first one. None only for an empty map.
std::optional<std::string_view> source_file_at(const SourceMap& map, std::uint32_t offset);

// Answers `source_file_at` for many offsets, asked mostly in ascending order
// (the statements of a pass): from the segment of the last answer it steps
// forward, so a pass in order costs one step per statement and segment; an
// offset before the last answer's segment is searched for again.
class SourceFileCursor {
public:
    // Without a map every answer is none.
    SourceFileCursor() noexcept = default;
    explicit SourceFileCursor(const SourceMap& map) noexcept : map_(&map) {}
    std::optional<std::string_view> file_at(std::uint32_t offset) {
        if (offset >= from_ && offset < to_) {
            return *file_;
        }
        return seek(offset);
    }

private:
    std::optional<std::string_view> seek(std::uint32_t offset);

    const SourceMap* map_ = nullptr;
    std::size_t segment_ = 0;
    // The offsets the last answer holds for, [from_, to_): empty at first.
    std::uint64_t from_ = 1;
    std::uint64_t to_ = 0;
    const std::string* file_ = nullptr;
};

// File, line and column of an offset of `text`, counted from the segment
// that holds it. Offsets beyond the text count up to its end.
SourceLocation locate_source_offset(const SourceMap& map, std::string_view text,
                                    std::uint32_t offset);

// Locates many offsets of one text in one forward walk per segment: asked in
// ascending order, the total work is linear in the text. Answers equal those
// of `locate_source_offset`.
class SourceLocator {
public:
    SourceLocator(const SourceMap& map, std::string_view text) noexcept;
    SourceLocation locate(std::uint32_t offset);

private:
    const SourceMap* map_;
    std::string_view text_;
    // Where the last walk stopped, inside segment `segment_`.
    std::size_t segment_ = static_cast<std::size_t>(-1);
    std::uint64_t limit_ = 0;  // the limit that walk was asked for
    std::uint64_t pos_ = 0;
    std::uint32_t line_ = 1;
    std::uint32_t column_ = 1;
};

// One line: its text without the terminator, where it starts and where the
// next line starts (just behind the terminator).
struct SourceLine {
    std::string_view text;
    std::size_t start = 0;
    std::size_t next = 0;

    bool operator==(const SourceLine&) const = default;
};

// Lines end at CR, LF or CR LF. A text ending in a terminator yields no empty
// line after it; an empty text yields no line.
struct SourceLineCursor {
    std::string_view text;
    std::size_t pos = 0;
};

std::optional<SourceLine> next_source_line(SourceLineCursor& cursor);
// The same iteration answering only each line's start (texts below 4 GiB).
std::optional<std::uint32_t> next_source_line_start(SourceLineCursor& cursor);

} // namespace asm_core
