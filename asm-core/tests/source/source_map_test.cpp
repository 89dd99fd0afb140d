#include "asm-core/src/source/source_map.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace asm_core {
namespace {

SourceMap map_of(std::initializer_list<SourceSegment> segments) {
    SourceMap map;
    for (const SourceSegment& segment : segments) {
        push_source_segment(map, segment.start, segment.file, segment.base_line);
    }
    return map;
}

TEST(SourceMap, LocatesOffsetsInsideSegments) {
    // "é" is two bytes and one column; the CR of a CR LF pair is a column.
    const std::string text = "xx\nab\r\ncd\n\xC3\xA9z\rq";
    const SourceMap map = map_of({{"/a.s", 0, 1}, {"/b.i", 3, 10}});
    struct Case {
        std::uint32_t offset;
        std::string_view file;
        std::uint32_t line;
        std::uint32_t column;
    };
    const Case cases[] = {
        {0, "/a.s", 1, 1},
        {2, "/a.s", 1, 3},
        {3, "/b.i", 10, 1},
        {6, "/b.i", 10, 4},   // the LF of CR LF: one past the CR
        {7, "/b.i", 11, 1},
        {12, "/b.i", 12, 2},  // after the two-byte character
        {11, "/b.i", 12, 2},  // inside it: the character started before
        {14, "/b.i", 13, 1},  // a lone CR ends a line
        {1000, "/b.i", 13, 2},  // beyond the text: counts to its end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(locate_source_offset(map, text, c.offset),
                  (SourceLocation{c.file, c.line, c.column}));
    }
}

TEST(SourceMap, SegmentEdgeCases) {
    const std::string text = "ab\r\ncd\n";
    // A segment of "ab\r\ncd" at base line 10.
    const SourceMap one = map_of({{"f.s", 0, 10}});
    EXPECT_EQ(locate_source_offset(one, text, 3), (SourceLocation{"f.s", 10, 4}));
    EXPECT_EQ(locate_source_offset(one, text, 4), (SourceLocation{"f.s", 11, 1}));

    // Empty map: no name, lines counted from the start of the text.
    const SourceMap empty;
    EXPECT_EQ(source_file_at(empty, 0), std::nullopt);
    EXPECT_EQ(locate_source_offset(empty, text, 5), (SourceLocation{"", 2, 2}));

    // Before the first segment: that segment's name, base line, column 1.
    const SourceMap late = map_of({{"late.s", 4, 7}});
    EXPECT_EQ(source_file_at(late, 1), "late.s");
    EXPECT_EQ(locate_source_offset(late, text, 1), (SourceLocation{"late.s", 7, 1}));

    // Two segments with one start: the later wins both lookups.
    const SourceMap twice = map_of({{"first", 0, 1}, {"second", 0, 5}});
    EXPECT_EQ(source_file_at(twice, 0), "second");
    EXPECT_EQ(locate_source_offset(twice, text, 4), (SourceLocation{"second", 6, 1}));

    // A segment starting at the end of the text, or inside a character.
    const SourceMap at_end = map_of({{"end", 7, 3}});
    EXPECT_EQ(locate_source_offset(at_end, text, 9), (SourceLocation{"end", 3, 1}));
    const std::string wide = "\xC3\xA9xyz";
    const SourceMap inside = map_of({{"mid", 1, 4}});
    EXPECT_EQ(locate_source_offset(inside, wide, 3), (SourceLocation{"mid", 4, 1}));
}

// Many lookups through one locator agree with single lookups, in any order.
TEST(SourceMap, LocatorAgreesWithSingleLookups) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += (i % 3 == 0) ? "\xC3\xA9t\r\n" : (i % 3 == 1 ? "ab\r" : "line\n");
    }
    const SourceMap map = map_of({{"a", 0, 1}, {"b", 30, 4}, {"c", 30, 9}, {"d", 90, 2}});
    SourceLocator locator(map, text);
    std::vector<std::uint32_t> offsets;
    for (std::uint32_t o = 0; o < text.size() + 3; o += 7) offsets.push_back(o);
    for (std::uint32_t o = static_cast<std::uint32_t>(text.size()) + 2; o > 2; o -= 5) {
        offsets.push_back(o);
    }
    for (std::uint32_t offset : offsets) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(locator.locate(offset), locate_source_offset(map, text, offset));
    }
}

// One cursor answers a pass's offsets as single lookups do: forward in
// small steps, across many segments at once, back again, on repeated starts
// and before the first segment.
TEST(SourceMap, FileCursorAgreesWithSingleLookups) {
    SourceMap map = map_of({{"first", 5, 1}, {"again", 5, 1}});
    for (std::uint32_t i = 1; i <= 20; ++i) {
        push_source_segment(map, 5 + 10 * i, "s" + std::to_string(i), 1);
    }
    push_source_segment(map, 205, "late", 1);
    push_source_segment(map, 205, "later", 1);
    const std::vector<std::uint32_t> offsets = {0,   4,  5,   6,   14, 15, 16, 25, 34, 35, 150,
                                                151, 60, 61,  205, 9,  0,  300, 45, 45, 44, 210};
    SourceFileCursor cursor(map);
    for (std::uint32_t offset : offsets) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(cursor.file_at(offset), source_file_at(map, offset));
    }
    const SourceMap empty;
    SourceFileCursor none(empty);
    EXPECT_EQ(none.file_at(3), std::nullopt);
}

TEST(SourceMap, LineIteration) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
        std::vector<std::uint32_t> starts;
    };
    const Case cases[] = {
        {"", {}, {}},
        {"a\n\nb", {"a", "", "b"}, {0, 2, 3}},
        {"a\r\nb\r", {"a", "b"}, {0, 3}},
        {"a\rb\n\r\n", {"a", "b", ""}, {0, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SourceLineCursor cursor{c.text};
        std::vector<std::string> lines;
        std::size_t expected_start = 0;
        while (auto line = next_source_line(cursor)) {
            lines.emplace_back(line->text);
            EXPECT_EQ(line->start, expected_start);
            expected_start = line->next;
        }
        EXPECT_EQ(lines, c.lines);
        SourceLineCursor starts_cursor{c.text};
        std::vector<std::uint32_t> starts;
        while (auto start = next_source_line_start(starts_cursor)) starts.push_back(*start);
        EXPECT_EQ(starts, c.starts);
    }
}

} // namespace
} // namespace asm_core
