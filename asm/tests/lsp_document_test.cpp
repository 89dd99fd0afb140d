/*
 * Checks the text model under the language server: a document that turns line and character
 * positions into byte offsets and back, applies edits given in those positions, and a mapping
 * between file URIs and paths. Characters are UTF-16 units while offsets count UTF-8 bytes, so
 * many cases use letters for which the two differ. Positions out of range are clamped, not
 * refused; an edit is refused when its range runs backwards. The URI tests go both ways where the
 * mapping can be reversed and one way for input that is malformed or not a local file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "asm/src/lsp/document.hpp"
#include "asm/src/lsp/uri.hpp"

namespace {

using asm_tool::lsp::Document;
using asm_tool::lsp::Position;
using asm_tool::lsp::Range;
using asm_tool::lsp::TextDocumentContentChangeEvent;

TEST(LspDocument, LinesEndOnlyAtLineFeeds) {
    const Document crlf("u", 1, "a\r\nb\n");
    EXPECT_EQ(crlf.line_count(), 3u);
    EXPECT_EQ(crlf.line_text(0), "a");
    EXPECT_EQ(crlf.line_text(1), "b");
    EXPECT_EQ(crlf.line_text(2), "");
    EXPECT_EQ(crlf.line_text(3), std::nullopt);
    EXPECT_EQ(crlf.offset_at(0, 5), 1u);  // before the carriage return
    EXPECT_EQ(crlf.offset_at(7, 0), 5u);  // past the last line: the text's end
    EXPECT_EQ(crlf.position_at(99), (Position{2, 0}));

    const Document empty("u", 1, "");
    EXPECT_EQ(empty.line_count(), 1u);
    EXPECT_EQ(empty.line_text(0), "");
    EXPECT_EQ(empty.line_text(1), std::nullopt);

    // A last line without a line feed keeps its offsets up to a final carriage return.
    const Document open_end("u", 1, "ab\r");
    EXPECT_EQ(open_end.line_text(0), "ab");
    EXPECT_EQ(open_end.offset_at(0, 9), 3u);
}

TEST(LspDocument, CharactersCountUtf16Units) {
    const Document doc("u", 1, "x\na\U0001F600b\n");
    // Characters 2 and 3 both name the offset after the two-unit character.
    EXPECT_EQ(doc.offset_at(1, 1), 3u);
    EXPECT_EQ(doc.offset_at(1, 2), 7u);
    EXPECT_EQ(doc.offset_at(1, 3), 7u);
    EXPECT_EQ(doc.offset_at(1, 4), 8u);
    EXPECT_EQ(doc.position_at(7), (Position{1, 3}));
    // Inside the character: its start.
    EXPECT_EQ(doc.position_at(5), (Position{1, 1}));
    EXPECT_EQ(asm_tool::lsp::utf16_len("a\U0001F600"), 3u);
    // Both letters count one unit each, though they take two and three bytes.
    EXPECT_EQ(asm_tool::lsp::utf16_len("\u00E9\u3000"), 2u);
}

TEST(LspDocument, ChangesApplyInUtf16PositionsAndRefuseInvertedRanges) {
    struct ChangeCase {
        const char* name;
        // Without a range, the change replaces the whole text.
        std::optional<Range> range;
        const char* text;
        bool applied;
        const char* result;
    };
    const ChangeCase cases[] = {
        {"insert at start", Range{{0, 0}, {0, 0}}, ">", true, ">a\U0001F600b\ncd"},
        {"replace the astral char", Range{{0, 1}, {0, 3}}, "-", true, "a-b\ncd"},
        {"across lines", Range{{0, 3}, {1, 1}}, "", true, "a\U0001F600d"},
        {"clamped past the end", Range{{0, 40}, {9, 9}}, "!", true, "a\U0001F600b!"},
        {"whole text", std::nullopt, "new", true, "new"},
        {"inverted", Range{{1, 0}, {0, 0}}, "x", false, "a\U0001F600b\ncd"},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc("u", 1, "a\U0001F600b\ncd");
        // A refused change returns false and must leave the text as it was.
        EXPECT_EQ(doc.apply_change(TextDocumentContentChangeEvent{c.range, c.text}), c.applied);
        EXPECT_EQ(doc.text(), c.result);
        // The line index follows the new text.
        const std::string text = doc.text();
        EXPECT_EQ(doc.line_count(), 1u + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    }
}

TEST(LspUri, FileUrisMapToPosixPaths) {
    struct UriRoundTripCase {
        const char* path;
        const char* uri;
    };
    // A literal percent sign has to be encoded as well, or decoding would take it for the start of
    // an escape. A backslash is an ordinary character in these paths.
    const UriRoundTripCase round_trips[] = {
        {"/w/my file#1%?.s", "file:///w/my%20file%231%25%3F.s"},
        {"/w/\u00E9.s", "file:///w/%C3%A9.s"},
        {"/w/a\\b.s", "file:///w/a%5Cb.s"},
        {"/", "file:///"},
    };
    for (const UriRoundTripCase& c : round_trips) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(asm_tool::lsp::path_to_uri(c.path), c.uri);
        EXPECT_EQ(asm_tool::lsp::uri_to_path(c.uri), c.path);
    }

    struct UriToPathCase {
        const char* uri;
        std::optional<std::string> path;
    };
    // Escapes that are cut short or not hexadecimal stay as written, and a byte that is not valid
    // UTF-8 becomes U+FFFD. A host other than localhost, a missing path or any scheme but
    // lower-case "file" gives no path.
    const UriToPathCase cases[] = {
        {"file://localhost/w/a.s", "/w/a.s"},
        {"file:///W/A%2fb", "/W/A/b"},
        {"file:///a%zzb", "/a%zzb"},
        {"file:///a%4", "/a%4"},
        {"file:///a%", "/a%"},
        {"file:///bad%FF.s", "/bad\uFFFD.s"},
        {"file://host/x", std::nullopt},
        {"file://", std::nullopt},
        {"FILE:///x", std::nullopt},
        {"untitled:1", std::nullopt},
    };
    for (const UriToPathCase& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(asm_tool::lsp::uri_to_path(c.uri), c.path);
    }
}

TEST(LspUri, RelativePathsAreTakenAgainstTheProcessDirectory) {
    const std::string directory = asm_tool::lsp::process_directory();
    ASSERT_FALSE(directory.empty());
    // The directory is encoded too, since the tests may run from a path with spaces or other
    // characters that need escapes.
    EXPECT_EQ(asm_tool::lsp::path_to_uri("sub/a b.s"),
              "file://" + asm_tool::lsp::percent_encode_path(directory) + "/sub/a%20b.s");
}

}  // namespace
