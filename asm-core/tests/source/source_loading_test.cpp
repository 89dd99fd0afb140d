/*
 * Checks the path from a line of assembler source to the text it pulls in: the directive is
 * recognised, its path is searched for, the file is read and decoded, and the joined text keeps a
 * map back to its origins. Parsing and path cleaning are tested as plain functions over tables of
 * cases. The tests that need files use a fixture whose in-memory file system they fill before
 * calling the loader. The last tests cover what spans several files: the include-once state, the
 * placing of diagnostics and the expansion of nested text.
 */
#include "asm-core/src/source/source_loading.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/source/include_lines.hpp"
#include "atari-text/src/codec.hpp"
#include "fs/src/mem/mem_fs.hpp"
#include "fs/src/path.hpp"

namespace asm_core {
namespace {

// GoogleTest builds a new fixture object for each test, so every test starts with its own file
// system and sees just the files it has put there.
class SourceLoadingTest : public ::testing::Test {
protected:
    // Returns void because the ASSERT macros leave the function with a bare return. A failed
    // assertion therefore ends this helper but not the test that called it.
    void put(const std::string& path, std::string_view text = "") {
        if (auto parent = ::fs::parent_path(path)) {
            ASSERT_TRUE(files.create_dir_all(*parent).has_value());
        }
        // The file system takes bytes, so the characters are viewed as such without a copy. The
        // length comes from the view, which keeps embedded NUL bytes.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        ASSERT_TRUE(files.write_file(path, {bytes, text.size()}).has_value());
    }

    // The path comes before the directories and the map, unlike in the function under test, so
    // that both of those can have defaults.
    std::optional<std::string> resolve(std::string_view base, std::string_view path,
                                       std::vector<std::string> dirs = {},
                                       std::vector<PathMapping> map = {}) {
        return resolve_include_path(files, base, dirs, map, path);
    }

    ::fs::MemFs files = ::fs::new_mem_fs();
};

TEST(IncludeLines, RecognisesIncludeForms) {
    struct Case {
        std::string_view line;
        bool star_comments;
        std::optional<IncludeLine> expected;
    };
    // The expected values are, in order, the path with forward slashes, true for the "# include"
    // form, true for GET, and the labels before the directive. An unquoted include operand needs a
    // separator or a dot: "macros" is refused, while the two backslashes of "lib\\x" become one
    // slash. Unquoted GET also refuses a name whose stem is an instruction or directive, as in
    // "MOVE.l", but takes it once quoted or given a directory.
    const Case cases[] = {
        {"   .INCLUDE  'LIB\\MACROS.S'", false, IncludeLine{"LIB/MACROS.S", false, false, {}}},
        {" include macros", false, std::nullopt},
        {" include lib\\\\x", false, IncludeLine{"lib/x", false, false, {}}},
        {"#include \"x.h\"", false, std::nullopt},
        {"# include \"x.s\"", false, IncludeLine{"x.s", true, false, {}}},
        {" GET MOVE.l", false, std::nullopt},
        {" GET macros.s ; c", false, IncludeLine{"macros.s", false, true, {}}},
        {" GET file.s ; c", false, std::nullopt},  // FILE is a directive
        {" GET \"file.s\"", false, IncludeLine{"file.s", false, true, {}}},
        {" GET file.s x", false, std::nullopt},
        {" get lib/move.l", false, IncludeLine{"lib/move.l", false, true, {}}},
        {" .get \"x.s\"", false, std::nullopt},
        {"a: b:: include \"x.s\"", false, IncludeLine{"x.s", false, false, "a: b::"}},
        {"a b include \"x.s\"", false, std::nullopt},
        {"lbl\tinclude \"x.s\"", false, IncludeLine{"x.s", false, false, "lbl"}},
        {"12$: include \"x.s\"", false, IncludeLine{"x.s", false, false, "12$:"}},
        {"; include \"x.s\"", false, std::nullopt},
        {"* include \"x.s\"", true, std::nullopt},
        {".iif 1 include \"x.s\"", false, std::nullopt},
        {" include \"unclosed", false, std::nullopt},
        {" include", false, std::nullopt},
        {" includes \"x.s\"", false, std::nullopt},
        // The lexer passes over bytes beyond ASCII where no token starts.
        {"\xc3\xa9\tinclude \"x.s\"", false, IncludeLine{"x.s", false, false, {}}},
        {"\xff\xff include \"x.s\"", false, IncludeLine{"x.s", false, false, {}}},
    };
    for (const Case& c : cases) {
        // Adds the input line to any failure message, since all cases share the same assertion.
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse_include_line(c.line, c.star_comments), c.expected);
    }
}

TEST(IncludeLines, IncdirAndSourceSuffixes) {
    // Quotes let a directory name hold spaces; without them the name ends at the first blank, so
    // "lib/x more" gives "lib/x". An unclosed quote or an empty name gives no result.
    EXPECT_EQ(parse_incdir_line("  .INCDIR \"a dir\" ; c", false), "a dir");
    EXPECT_EQ(parse_incdir_line("incdir lib/x more", false), "lib/x");
    EXPECT_EQ(parse_incdir_line("incdir 'x", false), std::nullopt);
    EXPECT_EQ(parse_incdir_line("* incdir x", true), std::nullopt);
    EXPECT_EQ(parse_incdir_line("incdirx y", false), std::nullopt);
    EXPECT_EQ(parse_incdir_line("incdir ''", false), std::nullopt);

    struct Case {
        std::string_view path;
        bool source;
    };
    // The suffix is compared whole and without regard to letter case, and it needs its dot: ".s"
    // counts as source, "s" and "x.sx" do not.
    const Case cases[] = {{"a.S", true},   {"b.i", true},     {"c.ASM", true}, {"d.Inc", true},
                          {"e.mac", true}, {"f.DEFS", true},  {"g.h", false},  {"s", false},
                          {"", false},     {".s", true},      {"x.sx", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_source_include_path(c.path), c.source);
    }
    // The directive is found on a later line even when an earlier one ends in CR LF.
    EXPECT_TRUE(has_include_directive("a\r\nb\n include x.s\n", false));
    EXPECT_FALSE(has_include_directive("a\n* include x.s\n", true));
}

TEST(SourceLoading, CleanPaths) {
    struct Case {
        std::string_view path;
        std::string_view clean;
    };
    // A ".." removes the name before it, is dropped at the root, and is kept where no name is
    // left. In "../a/../../b" the second ".." cancels "a" and the third stays, which gives
    // "../../b". A path that cancels out entirely becomes ".".
    const Case cases[] = {
        {"a/./b/../c", "a/c"}, {"/../x", "/x"},    {"", "."},           {"../a/../../b", "../../b"},
        {"a\\b//c/", "a/b/c"}, {"/", "/"},         {"a/..", "."},       {"./x", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(clean_include_path(c.path), c.clean);
    }
    // A run of separators collapses to one slash even when it mixes both kinds.
    EXPECT_EQ(normalize_include_path("a\\\\b//c\\/d"), "a/b/c/d");
}

// A file is read as text when it decodes to itself and as bytes otherwise;
// either way the text is that of decoding its bytes, and a failed read gives
// the error of reading the bytes.
TEST_F(SourceLoadingTest, DecodedFilesEqualTheirDecodedBytes) {
    using namespace std::string_view_literals;
    struct DecodedFileCase {
        std::string_view name;
        std::string_view bytes;
    };
    // The NUL case needs the sv suffix: built from a plain literal, the view would stop at the NUL
    // and hold only "a".
    const DecodedFileCase cases[] = {
        {"/ascii.s", "\tmove.l d0,d1\n"},
        {"/empty.s", ""},
        {"/utf8.s", "; \xC3\xA4\xE2\x82\xAC\n"},
        {"/atari.s", "; \x84\x94\x81 \xE1\n"},                // Atari characters
        {"/escape.s", "; \xEE\x80\x80 marker\n"},             // U+E000 needs an escape
        {"/nul.s", "a\0b\n"sv},
    };
    for (const DecodedFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        put(std::string(c.name), c.bytes);
        auto bytes = files.read_file(c.name);
        ASSERT_TRUE(bytes.has_value());
        // The expected text comes from the codec itself, so the test demands agreement with it
        // rather than a fixed spelling.
        const std::string expected = atari_text::decode_atari_text(*bytes).into_string();
        const auto text = read_decoded_file(files, c.name);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, expected);
    }
    const auto missing = read_decoded_file(files, "/none.s");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().to_string(), files.read_file("/none.s").error().to_string());
    EXPECT_FALSE(read_source_file(files, "/none.s").has_value());
}

TEST_F(SourceLoadingTest, ResolvesThroughDirectoriesAndLetterCase) {
    put("/src/lib/macros.s");
    put("/inc/sys.i");
    put("/disk/atari/gem.i");
    put("/src/local.s");
    put("/x.s");
    put("/a/b/y.s");
    // The mapping matches without regard to letter case or slash direction, so "c:\atari\gem.i"
    // becomes "/disk/atari/gem.i".
    const std::vector<PathMapping> map = {{"C:/ATARI", "/disk/atari"}};
    struct Case {
        std::string_view base;
        std::string_view path;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {"/src", "LIB/MACROS.S", "/src/lib/macros.s"},
        {"/src", "local.s", "/src/local.s"},
        {"/src", "sys.i", "/inc/sys.i"},
        {"/src", "c:\\atari\\gem.i", "/disk/atari/gem.i"},
        {"/src", "D:\\lib\\macros.s", "/src/lib/macros.s"},  // a drive falls back to the rest
        {"/src", "/x.s", "/x.s"},
        {"/a/b", "../../X.S", "/x.s"},  // ".." leaves the base, letter case ignored
        {"/a/b", "./../B/Y.S", "/a/b/y.s"},
        {"/a/b", "sub/../../B/Y.S", std::nullopt},  // no "sub" to step back from
        {"/src", "missing.s", std::nullopt},
        {"/src", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(resolve(c.base, c.path, {"/inc"}, map), c.found);
    }
    // A mapping whose target lacks the file: the unmapped path is tried next,
    // down to the fallback without the drive.
    put("/src/atari/gem.i");
    EXPECT_EQ(resolve("/src", "C:/ATARI/GEM.I", {}, {{"c:/atari/", "/nowhere/"}}),
              "/src/atari/gem.i");
}

TEST_F(SourceLoadingTest, RelativeDirectoriesStepUpPastTheBase) {
    put("LIB/MAC.S");
    put("x.s");
    // Neither "src" nor "src/deep" exists in the file system, yet the leading ".." steps still
    // lead out of them. The result has the stored spelling of the names, not the requested one.
    EXPECT_EQ(find_in_directory(files, "src", "../lib/mac.s"), "LIB/MAC.S");
    EXPECT_EQ(find_in_directory(files, "src/deep", "../../X.S"), "x.s");
    // The directory of the including file comes first. "inc" is passed on as given and is not
    // joined to "proj".
    EXPECT_EQ(include_search_directories("proj/main.s", std::vector<std::string>{"inc"}),
              (std::vector<std::string>{"proj", "inc"}));
    EXPECT_EQ(include_search_directories("main.s", {}), std::vector<std::string>{"."});
}

TEST_F(SourceLoadingTest, WildcardNamesTakeTheOneMatch) {
    put("/w/TABLE.DAT");
    put("/w/a.bin");
    put("/w/B.BIN");
    put("/w/gfx/LOGO.PI1");
    put("/w/gfx/logo.pi2");
    put("/inc/only.fnt");
    struct Case {
        std::string_view path;
        std::optional<std::string> found;
        std::size_t count;
    };
    // Matching ignores letter case, so "*.bin" finds both a.bin and B.BIN. In "*a*l*.d?t" the
    // stars take "T", "B" and "E" and the question mark takes "A", which yields TABLE.DAT.
    const Case cases[] = {
        {"*.dat", "/w/TABLE.DAT", 1},
        {"t?BLE.*", "/w/TABLE.DAT", 1},
        {"*a*l*.d?t", "/w/TABLE.DAT", 1},
        {"*.bin", std::nullopt, 2},
        {"?.BIN", std::nullopt, 2},
        {"GFX/*.pi1", "/w/gfx/LOGO.PI1", 1},
        {"gfx/logo.pi?", std::nullopt, 2},
        {"*.fnt", "/inc/only.fnt", 1},  // the include directories after the base
        {"g*", std::nullopt, 0},        // a directory is no match
        {"*.xyz", std::nullopt, 0},
        {"TABLE.DAT", std::nullopt, 0},  // no wildcard: not a pattern
        {"C:\\W\\*.DAT", "/w/TABLE.DAT", 1},  // through the path map
    };
    const std::vector<std::string> dirs = {"/inc"};
    const std::vector<PathMapping> map = {{"C:\\W", "/w"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const WildcardMatch match = match_wildcard_name(files, "/w", dirs, map, c.path);
        // The path is set only for exactly one match; the count tells no match from several.
        EXPECT_EQ(match.path, c.found);
        EXPECT_EQ(match.count, c.count);
    }
}

TEST_F(SourceLoadingTest, IncludeFileReportsAtTheDirective) {
    put("/w/there.s", "ok\n");
    put("/w/dir/x.s");
    Diagnostics sink = default_diagnostics();
    auto found = include_file(files, "/w/main.s", "there.s", {}, {}, 5, 9, sink);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path, "/w/there.s");
    EXPECT_EQ(found->text, "ok\n");

    // The file exists only below /w/dir, which is not searched, so the name is not found. The next
    // call names a directory that does exist, hence its different message.
    EXPECT_EQ(include_file_unmapped(files, "/w/main.s", "x.s", {}, 5, 9, sink), std::nullopt);
    EXPECT_EQ(include_file_unmapped(files, "/w/main.s", "dir", {}, 10, 12, sink), std::nullopt);
    // Also shows that the successful include above recorded nothing. It is an ASSERT because the
    // lines below index into the records.
    ASSERT_EQ(sink.records.size(), 2u);
    EXPECT_EQ(sink.records[0].message, "include 'x.s': file not found");
    // The record names the including file and the range passed in, so the message points at the
    // directive and not at the absent file.
    EXPECT_EQ(sink.records[0].file, "/w/main.s");
    EXPECT_EQ((std::pair{sink.records[0].start, sink.records[0].end}), (std::pair{5u, 9u}));
    EXPECT_EQ(sink.records[0].category, WarningCategory::FileIo);
    EXPECT_EQ(sink.records[1].message, "include 'dir': cannot read file");
}

TEST(SourceLoading, IncludeOnceRule) {
    // Both variables are passed to each call and carry the state between them, so the order of the
    // calls matters.
    IncludeOnceSet included;
    bool active = false;
    EXPECT_TRUE(mark_include_once(included, active, "a.s", "plain\n"));
    // While the option is off, files are let through without being noted. That is why "a.s" is
    // accepted once more after "b.s" turns the option on.
    EXPECT_FALSE(included.has_value());
    EXPECT_TRUE(mark_include_once(included, active, "b.s", " Opt Inconce\n"));
    EXPECT_TRUE(active);
    EXPECT_FALSE(mark_include_once(included, active, "b.s", " opt inconce\n"));
    // From now on every file goes through the set.
    EXPECT_TRUE(mark_include_once(included, active, "a.s", "plain\n"));
    EXPECT_FALSE(mark_include_once(included, active, "a.s", "plain\n"));
}

TEST(SourceLoading, LocateDiagnosticsSetsEveryLocation) {
    SourceMap map;
    push_source_segment(map, 0, "main.s", 1);
    push_source_segment(map, 4, "inc.i", 7);
    const std::string text = "ab\ncd\nef\n";
    // The records are deliberately not in order of their start offsets, and the second holds old
    // values that must be overwritten.
    std::vector<Diagnostic> records(4);
    records[0].start = 7;
    records[1].start = 1;
    records[1].file = "stale";
    records[1].line = 99;
    records[1].col = 99;
    records[2].start = 4;
    // One made in a file the passes included keeps its place.
    records[3].start = 1;
    records[3].file = "part.i";
    records[3].line = 5;
    records[3].col = 3;
    records[3].placed_in_file = true;
    locate_diagnostics(records, text, map);
    EXPECT_EQ((std::tuple{records[3].file, records[3].line, records[3].col}),
              (std::tuple{std::string("part.i"), 5u, 3u}));
    EXPECT_EQ((std::tuple{records[0].file, records[0].line, records[0].col}),
              (std::tuple{std::string("inc.i"), 8u, 2u}));
    EXPECT_EQ((std::tuple{records[1].file, records[1].line, records[1].col}),
              (std::tuple{std::string("main.s"), 1u, 2u}));
    // The segment starts in the middle of a text line, at the "d". Its first character still
    // counts as column 1, so columns there run from the segment start.
    EXPECT_EQ((std::tuple{records[2].file, records[2].line, records[2].col}),
              (std::tuple{std::string("inc.i"), 7u, 1u}));
}

TEST_F(SourceLoadingTest, ExpansionEntriesOfOtherSubsystems) {
    put("/p/inc.i", "* star\nx\n");
    put("/p/data.i", "%101\n");
    const ExpandedSource mixed =
        expand_source_includes(files, " include inc.i\n include none.i\n", "/p/m.s", {}, true);
    // The text of inc.i replaces its directive, and the include that cannot be found leaves none
    // of its own text behind.
    EXPECT_EQ(mixed.text, "* star\nx\n\n");
    // The map still opens with the outer file, although the first characters of the result come
    // from inc.i.
    EXPECT_EQ(mixed.map.segments.front().file, "/p/m.s");
}

} // namespace
} // namespace asm_core
