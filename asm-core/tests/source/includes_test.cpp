#include "asm-core/src/source/includes.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/source/include_conditionals.hpp"
#include "asm-core/src/source/include_lines.hpp"
#include "asm-core/src/util/line_chars.hpp"
#include "fs/src/mem/mem_fs.hpp"
#include "fs/src/path.hpp"
#include "asm-core/src/source/source_loading.hpp"
#include "asm-core/tests/support/scan_placements.hpp"

namespace asm_core {
namespace {

class IncludeExpansionTest : public ::testing::Test {
protected:
    void put(const std::string& path, std::string_view text) {
        if (auto parent = ::fs::parent_path(path)) {
            ASSERT_TRUE(files.create_dir_all(*parent).has_value());
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        ASSERT_TRUE(files.write_file(path, {bytes, text.size()}).has_value());
    }

    // The expansion of `text` read one line at a time: its flat text, and
    // what the expander held and finished with after the last line.
    struct LineByLine {
        std::string flat;
        DependencySet dependencies;
        std::vector<std::string> directories;
        FinishedExpansion finished;
    };
    LineByLine expand_line_by_line(std::string_view text, const IncludeScanFlags& flags) {
        IncludeExpander expander = new_include_expander(files, text, "/m.s", {}, {}, flags,
                                                        default_diagnostics(), std::nullopt);
        std::string flat;
        while (auto line = next_expanded_line(expander, true)) {
            flat.append(expanded_line_text(*line));
            flat.push_back('\n');
        }
        DependencySet dependencies = expander.dependencies;
        std::vector<std::string> directories = expander.include_dirs;
        return {std::move(flat), std::move(dependencies), std::move(directories),
                finish_include_expansion(std::move(expander))};
    }

    // Expands a file already put; `main` is its text.
    IncludeExpansion expand(const std::string& root, std::string_view main,
                            Dialect dialect = Dialect::Vasm,
                            std::vector<std::string> include_dirs = {}) {
        put(root, main);
        return expand_includes(files, main, root, include_dirs, {},
                               dialect_directive_profile(dialect), sink);
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const Diagnostic& record : sink.records) out.push_back(record.message);
        return out;
    }

    ::fs::MemFs files = ::fs::new_mem_fs();
    Diagnostics sink = default_diagnostics();
};

// The wide counts see a line feed in every lane, a full lane, more feeds
// than a lane's count holds, and the bytes left after the last whole step;
// bytes next to '\n' in value, or '\n' with the high bit set, are not line
// feeds.
TEST(Includes, LineFeedsAreCountedInEveryLaneAndTheTail) {
    const std::vector<std::string> texts = {
        "",
        "\n",
        "\nabcdefg",
        "abcdefg\n",
        "abc\ndefg\nhij",
        std::string(8, '\n'),
        std::string(19, '\n'),
        "\x0a\x0b\x09\x8a\x0a\x4a\x1a\x0a\x8a\x0a",
        "a\r\nb\r\n\r\nc\n\xff\xff\xff\xff\xff\xff\xff\n",
        // Past the 255 sixteen-byte steps one count of a lane can hold.
        std::string(16 * 255 + 16 + 9, '\n'),
        [] {
            std::string text;
            for (int i = 0; i < 9000; ++i) {
                text += i % 7 == 0 ? '\n' : static_cast<char>('\n' + 1 + i % 3);
            }
            return text;
        }(),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(count_line_feeds(text), static_cast<std::size_t>(std::ranges::count(text, '\n')));
    }
}

TEST(Includes, ForwardBranchPresetByDialect) {
    for (std::size_t id = 0; id < dialect_count; ++id) {
        const auto dialect = static_cast<Dialect>(id);
        SCOPED_TRACE(dialect_name(dialect));
        const bool off = dialect == Dialect::Gas || dialect == Dialect::Madmac ||
                         dialect == Dialect::Rmac || dialect == Dialect::Genpc;
        EXPECT_EQ(preset_default_for_dialect(dialect), !off);
    }
}

TEST_F(IncludeExpansionTest, FlatTextMapsBackToFilesAndLines) {
    put("/src/inc.i", "x\r\ny");
    const IncludeExpansion result = expand("/src/main.s", "a\n include \"inc.i\"\nb\n");
    EXPECT_EQ(result.text, "a\nx\ny\nb\n");
    struct Case {
        std::uint32_t offset;
        SourceLocation location;
    };
    const Case cases[] = {
        {0, {"/src/main.s", 1, 1}},
        {2, {"/src/inc.i", 1, 1}},
        {4, {"/src/inc.i", 2, 1}},
        {6, {"/src/main.s", 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(locate_source_offset(result.map, result.text, c.offset), c.location);
    }
    EXPECT_EQ(result.dependencies, (DependencySet{"/src/inc.i"}));
    EXPECT_EQ(result.include_once, std::nullopt);
    EXPECT_TRUE(sink.records.empty());
}

TEST_F(IncludeExpansionTest, LabelBeforeIncludeStaysOnItsOwnLine) {
    put("/src/inc.i", "x\ny\n");
    const IncludeExpansion result = expand("/src/main.s", "a\nlbl: include \"inc.i\"\nb\n");
    EXPECT_EQ(result.text, "a\nlbl:\nx\ny\nb\n");
    EXPECT_EQ(locate_source_offset(result.map, result.text, 2),
              (SourceLocation{"/src/main.s", 2, 1}));
    EXPECT_EQ(locate_source_offset(result.map, result.text, 7),
              (SourceLocation{"/src/inc.i", 1, 1}));
    EXPECT_EQ(locate_source_offset(result.map, result.text, 11),
              (SourceLocation{"/src/main.s", 3, 1}));
}

TEST_F(IncludeExpansionTest, SelfIncludeStopsAtTheDepthLimit) {
    const IncludeExpansion result = expand("/s.s", " include \"s.s\"\n");
    EXPECT_EQ(result.text, "\n");
    ASSERT_EQ(sink.records.size(), 1u);
    const Diagnostic& error = sink.records[0];
    EXPECT_EQ(error.message, "include depth limit exceeded (circular include?)");
    EXPECT_EQ(error.severity, Severity::Error);
    EXPECT_EQ(error.category, WarningCategory::FileIo);
    EXPECT_EQ(error.file, "/s.s");
    EXPECT_EQ((std::pair{error.start, error.end}), (std::pair{0u, 1u}));
}

// A file that includes itself twice would double the work at every level
// of the allowed depth; the first depth error ends the expansion.
TEST_F(IncludeExpansionTest, DoubleSelfIncludeEndsAtTheFirstDepthError) {
    const IncludeExpansion result = expand("/d.s", " include \"d.s\"\n include \"d.s\"\n");
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].message, "include depth limit exceeded (circular include?)");
}

// Files that each include the next one twice double the text with every
// level; repeated entries share one budget, and the expansion ends at it.
TEST_F(IncludeExpansionTest, RepeatedIncludesStopAtTheirBudget) {
    for (int level = 0; level < 30; ++level) {
        put(fmt::format("/c/f{}.s", level),
            fmt::format(" dc.b {}\n include \"f{}.s\"\n include \"f{}.s\"\n", level,
                        level + 1, level + 1));
    }
    put("/c/f30.s", " nop\n");
    const IncludeExpansion result = expand("/c/m.s", " include \"f0.s\"\n");
    const std::vector<std::string> too_large{
        "include expansion too large (more than 65536 repeated includes or 8 MiB of repeated "
        "text)"};
    EXPECT_EQ(messages(), too_large);
    EXPECT_TRUE(sink.had_error);
    EXPECT_LT(result.text.size(), std::size_t{8} << 20);

    // Large files reach the byte bound long before the entry bound.
    sink = default_diagnostics();
    put("/c/big.i", std::string(1u << 20, ';'));
    std::string ten;
    for (int copy = 0; copy < 10; ++copy) ten += " include \"big.i\"\n";
    const IncludeExpansion big = expand("/c/b.s", ten);
    EXPECT_EQ(messages(), too_large);
    EXPECT_LT(big.text.size(), std::size_t{10} << 20);

    // A file included a few times is no reason to stop.
    sink = default_diagnostics();
    put("/c/small.i", " nop\n");
    const IncludeExpansion twice =
        expand("/c/t.s", " include \"small.i\"\n include \"small.i\"\n include \"small.i\"\n");
    EXPECT_TRUE(sink.records.empty());
    EXPECT_EQ(twice.text, " nop\n nop\n nop\n");
}

TEST_F(IncludeExpansionTest, MissingIncludes) {
    struct Case {
        std::string_view source;
        CategoryLevel heuristic_level;
        std::string_view message;
        Severity severity;
        WarningCategory category;
    };
    const Case cases[] = {
        {"a\n include \"nofile.i\"\n", category_off, "cannot find include file 'nofile.i'",
         Severity::Error, WarningCategory::FileIo},
        // A skipped source include is never silent, whatever the level.
        {"a\n#include \"nofile.s\"\n", category_off, "#include 'nofile.s': file not found; skipped",
         Severity::Warning, WarningCategory::ParserHeuristic},
        {"a\n#include \"nofile.s\"\n", category_warning,
         "#include 'nofile.s': file not found; skipped", Severity::Warning,
         WarningCategory::ParserHeuristic},
        {"a\n#include \"nofile.s\"\n", category_error,
         "#include 'nofile.s': file not found; skipped", Severity::Error,
         WarningCategory::ParserHeuristic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << int(c.heuristic_level));
        sink = default_diagnostics();
        sink.levels[WarningCategory::ParserHeuristic] = c.heuristic_level;
        const IncludeExpansion result = expand("/m.s", c.source);
        EXPECT_EQ(result.text, "a\n\n");
        ASSERT_EQ(sink.records.size(), 1u);
        EXPECT_EQ(sink.records[0].message, c.message);
        EXPECT_EQ(sink.records[0].severity, c.severity);
        EXPECT_EQ(sink.records[0].category, c.category);
        EXPECT_EQ(sink.records[0].start, 2u);
        EXPECT_EQ(sink.had_error, c.severity == Severity::Error);
    }
}

// Diagnostics the caller's sink held before stay, in front of the new ones.
TEST_F(IncludeExpansionTest, CallersSinkKeepsEarlierRecords) {
    report(sink, ReportLevel::Warning, WarningCategory::Internal, {"x", 0, 0}, "earlier");
    sink.levels[WarningCategory::FileIo] = category_error;
    expand("/m.s", " include \"gone.i\"\n");
    EXPECT_EQ(messages(), (std::vector<std::string>{"earlier", "cannot find include file 'gone.i'"}));
    EXPECT_EQ(sink.levels[WarningCategory::FileIo], category_error);
}

TEST_F(IncludeExpansionTest, BlocksDecideWhereIncludesAreFollowed) {
    put("/inc.i", "x\n");
    struct Case {
        std::string_view source;
        std::string_view expanded;
    };
    const Case cases[] = {
        {"IF 0\n include \"inc.i\"\nENDC\n", "IF 0\n\nENDC\n"},
        {"lbl: IF 0\n include \"inc.i\"\nELSE\n include \"inc.i\"\nENDC\n",
         "lbl: IF 0\n\nELSE\nx\nENDC\n"},
        {"IFD X\n include \"inc.i\"\nENDC\n", "IFD X\n include \"inc.i\"\nENDC\n"},
        {"m MACRO\n include \"inc.i\"\n IF 0\n ENDM\n include \"inc.i\"\n",
         "m MACRO\n include \"inc.i\"\n IF 0\n ENDM\nx\n"},
        {"REPT 0\n include \"inc.i\"\nENDR\n", "REPT 0\n include \"inc.i\"\nENDR\n"},
        {"REPT 3\n include \"inc.i\"\nENDR\n", "REPT 3\nx\nENDR\n"},
        {".if 1\n include \"nofile.i\"\n.endif\n", ".if 1\n include \"nofile.i\"\n.endif\n"},
        {"; include \"inc.i\"\n", "; include \"inc.i\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        sink = default_diagnostics();
        const IncludeExpansion result = expand("/m.s", c.source);
        EXPECT_EQ(result.text, c.expanded);
        EXPECT_TRUE(sink.records.empty());
    }
}

// Lines without a word of the block tracking pass as read, so the tracking
// must still see every block word after such lines, in every place a line
// may hold one, also across files.
TEST_F(IncludeExpansionTest, BlockWordsAfterLinesPassedAsRead) {
    put("/inc.i", "x\n");
    put("/open.i", " move.l d0,d1\n IF 0\n");
    struct AfterQuietCase {
        std::string_view source;
        std::string_view expanded;
    };
    const AfterQuietCase cases[] = {
        {" nop\n move.l d0,d1\nlbl:rept 0\n include \"inc.i\"\n endr\n include \"inc.i\"\n",
         " nop\n move.l d0,d1\nlbl:rept 0\n include \"inc.i\"\n endr\nx\n"},
        {" nop\nm\tMacro\n include \"inc.i\"\n nop\n endm\n nop\n include \"inc.i\"\n",
         " nop\nm\tMacro\n include \"inc.i\"\n nop\n endm\n nop\nx\n"},
        {" nop\n1$: .ifne 0\n nop\n include \"inc.i\"\n nop\n.else\n include \"inc.i\"\n endif\n",
         " nop\n1$: .ifne 0\n nop\n\n nop\n.else\nx\n endif\n"},
        {" nop\nname : ElseIf 1\n", " nop\nname : ElseIf 1\n"},
        {" include \"open.i\"\n nop\n include \"inc.i\"\n ENDC\n include \"inc.i\"\n",
         " move.l d0,d1\n IF 0\n nop\n\n ENDC\nx\n"},
        {" nop\n incdir \"sub\"\n nop\n include \"deep.i\"\n", " nop\n incdir \"sub\"\n nop\nd\n"},
    };
    put("/sub/deep.i", "d\n");
    for (const AfterQuietCase& c : cases) {
        SCOPED_TRACE(c.source);
        sink = default_diagnostics();
        const IncludeExpansion result = expand("/m.s", c.source);
        EXPECT_EQ(result.text, c.expanded);
        EXPECT_TRUE(sink.records.empty());
    }
}

// Every place the block tracking or INCDIR reads a word from must be found
// at or before that word; ordinary code lines are passed over.
TEST(IncludeScan, BlockWordCandidates) {
    constexpr std::size_t none = std::string_view::npos;
    struct CandidateCase {
        std::string_view line;
        std::size_t word;  // where the word starts
    };
    const CandidateCase cases[] = {
        {"\tIF 1", 1},            {"\t.ifne X", 2},           {"lbl: rept 3", 5},
        {"lbl rept 3", 4},         {"lbl:rept 2", 4},           {"1$:endc", 3},
        {"name : macro", 7},       {"m\tMACRO", 2},             {"\tElseIf 1", 1},
        {"\tENDM", 1},             {"\terpt", 1},               {"\tirpc x,abc", 1},
        {"\tincdir \"x\"", 1},     {".incdir x", 1},            {"@x: endif", 4},
        {"x\xC2\xA0rep 2", 3},     {"\tmove.l d0,d1", none},   {"p0:\tmove.l\td0,d1", none},
        {"e0\tequ\t0", none},      {"\tbeq.w\tp0", none},       {"\tadd.l\t\\1,\\2", none},
        {"\tlea\t2(a0),a1", none}, {"", none},
    };
    for (const CandidateCase& c : cases) {
        SCOPED_TRACE(c.line);
        const std::size_t found = find_block_word_candidate(c.line, 0);
        if (c.word == none) {
            EXPECT_EQ(found, c.line.size());
        } else {
            EXPECT_LE(found, c.word);
        }
    }
}

// The scan steps sixteen or eight bytes at a time, so a candidate must be
// found in any lane, after a word that ends in the lane before, right at the
// text's end, after a CR or LF, in upper case, and never after a letter or
// inside bytes above 0x7F; the search may also start inside a word.
TEST(IncludeScan, BlockWordCandidatesInEveryLane) {
    struct LaneCase {
        std::string_view text;
        std::size_t from;
        std::size_t found;  // the text's size when none
    };
    const LaneCase cases[] = {
        {"012345\nIF", 0, 7},          // a lane's last byte
        {"01234567\rENDC", 0, 9},      // after CR, in the next step
        {"\tmove.l d0,d1\r\nRept 3", 0, 15},
        {"abcdefghIF 1", 0, 12},       // joined to the word before it
        {"abcdefg IF 1", 0, 8},
        {"abcdefgh ma", 0, 9},          // the pair is the text's last bytes
        {"abcdefgh m", 0, 10},          // one letter left: no pair
        {"\xC5NDM \xC9" "F \xE5ndm endm", 0, 13},  // letters with bit 7 set
        {"\xC9\xC6 \xE9\xE6 if", 0, 6},
        {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\nelse", 0, 33},
        {"macro macro", 1, 6},         // a start inside a word finds the next
        {"macro macro", 0, 0},
        {"lbl: if", 6, 7},              // from the second letter of the pair
        {"\tmove.l\td0,d1\n\tadd.l\td1,d2\n\tlea\t2(a0),a1\n", 0, 41},
        // Sixteen bytes at a time where the text is long enough.
        {"01234567890123 macro", 0, 15},           // the last lane of a step
        {"xxxxxxxxxxxxxxx\nrept 3                    ", 0, 16},  // the next step's first
        {"xxxxxxxxxxxxxxxxif endm                ", 0, 19},  // joined across steps
        {"\tmove.l\td0,d1\n\tmoveq\t#1,d2\n\tequ\te1\n", 0, 35},  // e, m: no pair
        {"\tMOVE.L\tD0,D1\n\tINCLUDE\tx.s\n\tELSE\n", 0, 15},
        {"\xC5\xCE\xC4\xCD \xE5\xEE\xE4\xED \xC9\xC6 xx ERPT  ", 0, 16},
        {"macro macro macro macro", 1, 6},
        {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx if", 20, 41},
    };
    for (const LaneCase& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" from " << c.from);
        EXPECT_EQ(find_block_word_candidate(c.text, c.from), c.found);
    }
}

// The dependency set holds every include that resolved, also one inside a
// false conditional, in clean form and ascending order.
TEST_F(IncludeExpansionTest, DependenciesOfEveryResolvedInclude) {
    put("/w/b.i", "");
    put("/w/a.i", "");
    put("/w/dir/c.i", "");
    const IncludeExpansion result = expand(
        "/w/m.s", " include \"b.i\"\n IF 0\n include \"dir/../a.i\"\n ENDC\n include "
                  "\"b.i\"\n include \"dir/./c.i\"\n include \"none.i\"\n");
    EXPECT_EQ(result.dependencies, (DependencySet{"/w/a.i", "/w/b.i", "/w/dir/c.i"}));
}

// An include left to the pass driver (here in a macro body) is settled by
// the next ordinary line; a later include of the same file under the
// include-once rule stays a directive, for the driver to decide.
TEST_F(IncludeExpansionTest, IncludesLeftToThePassDriverStayDirectives) {
    put("/once.i", " opt inconce\n");
    put("/plain.i", "p\n");
    const std::string source =
        "m macro\n include \"once.i\"\n endm\n nop\n include \"once.i\"\n include \"plain.i\"\n";
    const IncludeExpansion result = expand("/m.s", source);
    EXPECT_EQ(result.text, "m macro\n include \"once.i\"\n endm\n nop\n include \"once.i\"\np\n");
    EXPECT_EQ(result.dependencies, (DependencySet{"/once.i", "/plain.i"}));

    // Without an ordinary line in between, the include is followed.
    const IncludeExpansion direct =
        expand("/d.s", "m macro\n include \"once.i\"\n endm\n include \"once.i\"\n");
    EXPECT_EQ(direct.text, "m macro\n include \"once.i\"\n endm\n opt inconce\n");
}

TEST_F(IncludeExpansionTest, IncludeOnceAndEndOfFileCharacters) {
    put("/once.i", " OPT INCONCE ; once\nx\n");
    put("/cut.i", "y\n\x1Az\n");
    const IncludeExpansion result =
        expand("/m.s", " include \"once.i\"\n include \"cut.i\"\n include \"once.i\"\n");
    EXPECT_EQ(result.text, " OPT INCONCE ; once\nx\ny\n\n");
    ASSERT_TRUE(result.include_once.has_value());
    EXPECT_TRUE(contains_name(*result.include_once, "/once.i"));
    // After "opt inconce" every include goes through the set.
    EXPECT_TRUE(contains_name(*result.include_once, "/cut.i"));
}

// A file's include keywords and its "opt inconce" are found by one search
// for the pairs "in" and "ge"; a file holding more of them than that search
// lists is searched as it is read. Both must expand alike: a keyword in the
// first or last bytes, in either case, "get", words that hold a pair but are
// no keyword, and the option in the root or in an included file.
TEST_F(IncludeExpansionTest, ListedKeywordsExpandAsTheTextSearch) {
    put("/a.i", "a\n");
    put("/o.i", " opt inconce\no\n");
    struct ListedCase {
        std::string_view source;
        std::string_view expanded;
    };
    const ListedCase cases[] = {
        {"include \"a.i\"", "a\n"},
        {" nop\n InClUdE \"a.i\"\n", " nop\na\n"},
        {" dc.b \"ingest\"\n get \"a.i\"\n GET a.i\n", " dc.b \"ingest\"\na\na\n"},
        {" opt inconce\n include \"a.i\"\n include \"a.i\"\n", " opt inconce\na\n\n"},
        {" include \"o.i\"\n include \"o.i\"\n include \"a.i\"\n", " opt inconce\no\n\na\n"},
        {" bne inc\n gets\n", " bne inc\n gets\n"},
        {" nop ; inconce\n include a.i\n include a.i\n", " nop ; inconce\na\na\n"},
    };
    std::string crowd = ";";
    for (int i = 0; i < 70'000; ++i) crowd += "in";
    crowd += '\n';
    for (const ListedCase& c : cases) {
        SCOPED_TRACE(c.source);
        const IncludeExpansion listed = expand("/m.s", c.source);
        EXPECT_EQ(listed.text, c.expanded);
        const IncludeExpansion searched = expand("/c.s", crowd + std::string(c.source));
        ASSERT_TRUE(searched.text.starts_with(crowd));
        EXPECT_EQ(searched.text.substr(crowd.size()), c.expanded);
        EXPECT_EQ(listed.include_once.has_value(), searched.include_once.has_value());
        EXPECT_EQ(listed.dependencies, searched.dependencies);
    }
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

TEST_F(IncludeExpansionTest, IncludeDirectoriesFromOptionsAndIncdir) {
    put("/lib/deep/one.i", "one\n");
    put("/src/sub/two.i", "two\n");
    const IncludeExpansion result =
        expand("/src/m.s", " incdir sub\n include \"deep/one.i\"\n include \"two.i\"\n",
               Dialect::Vasm, {"/lib"});
    EXPECT_EQ(result.text, " incdir sub\none\ntwo\n");
    EXPECT_TRUE(sink.records.empty());
}

// Dialects with C-style block comments: a directive inside a comment is no
// directive, and replaced lines never leave the lexer with a comment opened
// or closed in the wrong place.
TEST_F(IncludeExpansionTest, BlockCommentsAroundDirectives) {
    put("/inc.i", "x\n");
    struct Case {
        std::string_view source;
        std::string_view expanded;
        std::size_t errors;
    };
    const Case cases[] = {
        {"/*\n include \"inc.i\"\n*/\n", "/*\n include \"inc.i\"\n*/\n", 0},
        // The comment opened on the replaced line stays open for the lexer
        // no longer: the lines after it come comment-stripped.
        {" include \"none.i\" /* open\n still */ b\nc\n", "\n  b\nc\n", 1},
        {"/* start\n end */ include \"none.i\"\nc\n", "/* start\n*/\nc\n", 1},
        {" .include \"inc.i\" /* open\n done */ d\n", "x\n  d\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        sink = default_diagnostics();
        const IncludeExpansion result = expand("/m.s", c.source, Dialect::Gas);
        EXPECT_EQ(result.text, c.expanded);
        EXPECT_EQ(sink.records.size(), c.errors);
    }
}

// The sharing form gives the copying form's text, map and messages; it
// only leaves out the copy when the flat text is the source byte for byte.
TEST_F(IncludeExpansionTest, SourceThatExpandsToItselfIsNotCopied) {
    put("/inc.i", "x\n");
    struct SharedSourceCase {
        std::string_view text;
        Dialect dialect;
        bool shared;
    };
    const SharedSourceCase cases[] = {
        {"a\n\tmove.l d0,d1\n", Dialect::Vasm, true},
        {"", Dialect::Vasm, true},
        {"\n\n", Dialect::Vasm, true},
        {"a\nb", Dialect::Vasm, false},                         // no final line feed
        {"a\r\nb\n", Dialect::Vasm, false},                   // CR LF becomes LF
        {"a\rb\n", Dialect::Vasm, false},                      // a lone CR too
        {"a\n\x1A b\n", Dialect::Vasm, false},                // cut at end of file
        {"a\n include \"inc.i\"\nb\n", Dialect::Vasm, false},  // followed
        {"a\n include \"none.i\"\n", Dialect::Vasm, false},    // replaced
        {"/* a\n b */ c\nd\n", Dialect::Gas, true},            // comments as written
        {" include \"none.i\" /* a\n b */ c\n", Dialect::Gas, false},  // rewritten
        {"a\n include \"inc.i\"", Dialect::Vasm, false},
    };
    for (const SharedSourceCase& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
        const IncludeScanFlags flags = dialect_directive_profile(c.dialect);
        Diagnostics copied_sink = default_diagnostics();
        const IncludeExpansion copied =
            expand_includes(files, c.text, "/m.s", {}, {}, flags, copied_sink);
        Diagnostics shared_sink = default_diagnostics();
        const IncludeExpansion shared =
            expand_source_includes(files, c.text, "/m.s", {}, {}, flags, shared_sink);
        EXPECT_EQ(shared.text_is_source, c.shared);
        EXPECT_FALSE(copied.text_is_source);
        EXPECT_EQ(expansion_text(shared, c.text), copied.text);
        EXPECT_EQ(expansion_text(copied, c.text), copied.text);
        if (c.shared) {
            EXPECT_TRUE(shared.text.empty());
            EXPECT_EQ(expansion_text(shared, c.text).data(), c.text.data());
        }
        EXPECT_EQ(shared.map, copied.map);
        EXPECT_EQ(shared_sink.records.size(), copied_sink.records.size());
    }
}

// Expansion hands the include-free rest of the root on in pieces of many
// lines; the flat text, its map and the messages must equal those of the
// expansion read one line at a time.
TEST_F(IncludeExpansionTest, PiecesOfTheRootEqualTheLineByLineExpansion) {
    put("/inc.i", "x\ny\n");
    put("/nested.i", "p\n include \"inc.i\"\nq\r\n");
    struct PieceCase {
        std::string_view text;
        Dialect dialect;
    };
    using namespace std::string_view_literals;
    const PieceCase cases[] = {
        {"a\n\tmove.l d0,d1\n\nb\n", Dialect::Vasm},
        {"a\r\nb\r\n\r\nc\n", Dialect::Vasm},                  // CR LF lines
        {"a\nb\rc\nd\n\re", Dialect::Vasm},                      // lone CRs, no final LF
        {"a\nb", Dialect::Vasm},
        {"\n", Dialect::Vasm},
        {"a\nb\n\0c\nd\n"sv, Dialect::Vasm},                    // cut at the NUL
        {"x\n include \"inc.i\"\ny\r\nz\n\nw", Dialect::Vasm},   // tail after an include
        {"x\n include \"nested.i\"\ny\nz\n", Dialect::Vasm},
        {"x\ny\n include \"inc.i\"", Dialect::Vasm},             // include on the last line
        {"\tmove.l target,d0\na\nb ; get\nc\n", Dialect::Vasm},  // words that only look so
        {" include \"none.i\"\na\nb\n", Dialect::Vasm},          // replaced, then the tail
        {" include \"none.i\" /* a\n b */ c\nd\n", Dialect::Gas},  // rewritten lines first
        {" include \"inc.i\" /* a\n b */ c\nd\r\ne\n", Dialect::Gas},
        {"\topt inconce\na\n", Dialect::Vasm},
        {" if 0\n include \"inc.i\"\n endc\n a\n", Dialect::Vasm},
        // Line feeds in every byte lane of the eight-byte count, lines of
        // every length up to two words, then an include: its line numbers
        // follow the count.
        {"\n\na\nbb\nccc\n\n\n\ndddd\neeeee\nffffff\nggggggg\nhhhhhhhh\niiiiiiiii\n"
         "jjjjjjjjjjjjjjjj\nkkkkkkkkkkkkkkkkk\n\n\n\n\n\n\n\n\n\n l\n include \"inc.i\"\n m\n",
         Dialect::Vasm},
    };
    for (const PieceCase& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
        const IncludeScanFlags flags = dialect_directive_profile(c.dialect);
        const LineByLine line_by_line = expand_line_by_line(c.text, flags);
        const std::string& flat = line_by_line.flat;
        const DependencySet& dependencies = line_by_line.dependencies;
        const FinishedExpansion& by_line = line_by_line.finished;

        Diagnostics piece_sink = default_diagnostics();
        const IncludeExpansion pieces =
            expand_includes(files, c.text, "/m.s", {}, {}, flags, piece_sink);
        EXPECT_EQ(pieces.text, flat);
        EXPECT_EQ(pieces.map, by_line.map);
        EXPECT_EQ(pieces.dependencies, dependencies);
        EXPECT_EQ(pieces.include_once, by_line.include_once);
        ASSERT_EQ(piece_sink.records.size(), by_line.sink.records.size());
        for (std::size_t i = 0; i < piece_sink.records.size(); ++i) {
            EXPECT_EQ(piece_sink.records[i].message, by_line.sink.records[i].message);
            EXPECT_EQ(piece_sink.records[i].start, by_line.sink.records[i].start);
        }
    }
}

// Lines of block words before an include keyword are tracked as the pieces
// pass them: the expansion, its map and its messages are the line-by-line
// ones wherever such a line stands (in a macro, a repeat, a false region,
// before an INCDIR, by a CR, on the last line), and lines of REPT blocks
// between includes go out in one piece.
TEST_F(IncludeExpansionTest, BlockLinesTrackedOnTheWayEqualTheLineByLineExpansion) {
    put("/inc.i", "x\n");
    put("/sub/deep.i", "d\n");
    put("/open.i", " rept 2\n nop\n");
    const std::string_view cases[] = {
        " rept 3\n nop\n endr\n nop\n rept 2\n nop\n endr\n include \"inc.i\"\n nop\n",
        "m macro\n nop\n include \"inc.i\"\n endm\n include \"inc.i\"\n",
        "m macro\n rept 2\n endm\n include \"inc.i\"\n endr\n include \"inc.i\"\n",
        " if 0\n rept 2\n endr\n include \"inc.i\"\n else\n include \"inc.i\"\n endc\n",
        " ifd X\n nop\n include \"inc.i\"\n endc\n rept 1\n endr\n",
        " rept 0\n nop\n include \"inc.i\"\n endr\n include \"inc.i\"\n",
        " nop\n incdir \"sub\"\n rept 1\n endr\n include \"deep.i\"\n",
        " if 0\n incdir \"sub\"\n endc\n include \"deep.i\"\n",
        " rept 2\r\n nop\n endr\n include \"inc.i\"\n",       // a CR on a block line
        " nop\r\n rept 2\n nop\n endr\n include \"inc.i\"\n",   // a CR before one
        " rept 2\n nop\n endr\r include \"inc.i\"\n",          // a lone CR after one
        " rept 2 ; include \"inc.i\"\n endr\n",                 // the keyword on its line
        " include \"inc.i\"\n rept 2\n nop\n endr",              // no LF at the end
        " include \"open.i\"\n endr\n include \"inc.i\"\n",      // opened in a file
        "; rept 2\n* endr\n include \"inc.i\"\n rept 1\n include \"inc.i\"\n endr\n",
    };
    const IncludeScanFlags flags = dialect_directive_profile(Dialect::Vasm);
    for (std::string_view text : cases) {
        SCOPED_TRACE(testing::Message() << '"' << text << '"');
        const LineByLine line_by_line = expand_line_by_line(text, flags);
        const std::string& flat = line_by_line.flat;
        const DependencySet& dependencies = line_by_line.dependencies;
        const std::vector<std::string>& directories = line_by_line.directories;
        const FinishedExpansion& by_line = line_by_line.finished;

        IncludeExpander piece_expander = new_include_expander(
            files, text, "/m.s", {}, {}, flags, default_diagnostics(), std::nullopt);
        std::string piece_flat;
        while (auto piece = next_expanded_lines(piece_expander, true)) {
            piece_flat.append(expanded_line_text(*piece));
            piece_flat.push_back('\n');
        }
        EXPECT_EQ(piece_flat, flat);
        EXPECT_EQ(piece_expander.dependencies, dependencies);
        EXPECT_EQ(piece_expander.include_dirs, directories);
        const FinishedExpansion by_piece = finish_include_expansion(std::move(piece_expander));
        EXPECT_EQ(by_piece.map, by_line.map);
        ASSERT_EQ(by_piece.sink.records.size(), by_line.sink.records.size());
        for (std::size_t i = 0; i < by_piece.sink.records.size(); ++i) {
            EXPECT_EQ(by_piece.sink.records[i].message, by_line.sink.records[i].message);
            EXPECT_EQ(by_piece.sink.records[i].start, by_line.sink.records[i].start);
        }
    }

    // Everything before the include goes out as one piece.
    const std::string_view blocks =
        " rept 3\n nop\n endr\n nop\n rept 2\n nop\n endr\n include \"inc.i\"\n";
    IncludeExpander expander = new_include_expander(files, blocks, "/m.s", {}, {}, flags,
                                                    default_diagnostics(), std::nullopt);
    std::vector<std::string> pieces;
    while (auto piece = next_expanded_lines(expander, true)) {
        pieces.emplace_back(expanded_line_text(*piece));
    }
    const std::vector<std::string> expected = {
        " rept 3\n nop\n endr\n nop\n rept 2\n nop\n endr", "x"};
    EXPECT_EQ(pieces, expected);
}

// A watched expansion is the shared-source expansion, every piece shown to
// the watch in order; a watch that answers true ends it with none.
TEST_F(IncludeExpansionTest, WatchedExpansionShowsEveryPieceAndStopsWhenAsked) {
    put("/inc.i", "x\ny\n");
    put("/dsp.i", "p\nmark\nq\n");
    struct WatchCase {
        std::string_view text;
        Dialect dialect;
        bool stops;  // the watch stops at a piece naming "mark"
    };
    const WatchCase cases[] = {
        {"a\n\tmove.l d0,d1\n", Dialect::Vasm, false},
        {"x\n include \"inc.i\"\ny\r\nz\n", Dialect::Vasm, false},
        {"a\n include \"none.i\"\n", Dialect::Vasm, false},  // reported, replaced
        {" include \"inc.i\" /* a\n b */ c\nd\n", Dialect::Gas, false},
        {"a\n include \"dsp.i\"\nb\n", Dialect::Vasm, true},
        {"mark\n", Dialect::Vasm, true},
        {" if 0\n include \"dsp.i\"\n endc\n", Dialect::Vasm, false},  // never entered
    };
    for (const WatchCase& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
        const IncludeScanFlags flags = dialect_directive_profile(c.dialect);
        std::string seen;
        const auto watch = [&](const ExpandedLine& piece) {
            seen.append(expanded_line_text(piece));
            seen.push_back('\n');
            return expanded_line_text(piece).find("mark") != std::string_view::npos;
        };
        Diagnostics watched_sink = default_diagnostics();
        const std::optional<IncludeExpansion> watched = expand_source_includes_unless(
            files, c.text, "/m.s", {}, {}, flags, watched_sink, watch);
        Diagnostics plain_sink = default_diagnostics();
        const IncludeExpansion plain =
            expand_source_includes(files, c.text, "/m.s", {}, {}, flags, plain_sink);
        if (c.stops) {
            EXPECT_FALSE(watched.has_value());
            // Nothing after the piece that stopped it is made.
            EXPECT_TRUE(seen.ends_with("mark\n") || seen.ends_with("mark\nq\n")) << seen;
            continue;
        }
        ASSERT_TRUE(watched.has_value());
        EXPECT_EQ(seen, expansion_text(plain, c.text));
        EXPECT_EQ(expansion_text(*watched, c.text), expansion_text(plain, c.text));
        EXPECT_EQ(watched->text_is_source, plain.text_is_source);
        EXPECT_EQ(watched->map, plain.map);
        EXPECT_EQ(watched->dependencies, plain.dependencies);
        ASSERT_EQ(watched_sink.records.size(), plain_sink.records.size());
        for (std::size_t i = 0; i < plain_sink.records.size(); ++i) {
            EXPECT_EQ(watched_sink.records[i].message, plain_sink.records[i].message);
            EXPECT_EQ(watched_sink.records[i].start, plain_sink.records[i].start);
        }
        EXPECT_EQ(watched_sink.had_error, plain_sink.had_error);
    }
}

// The eight-byte steps must find a letter in any byte of a step, in either
// case, and nothing else: '@', '`', bytes of UTF-8 characters.
TEST(IncludeScan, FindEitherLetter) {
    struct EitherLetterCase {
        std::string_view text;
        std::size_t from;
        std::size_t found;
    };
    const EitherLetterCase cases[] = {
        {"", 0, 0},
        {"g", 0, 0},
        {"abcdefhjklmnopqrstuvwxyz0123456789", 0, 34},
        {"@`GG", 0, 2},
        {"01234567I", 0, 8},
        {"0123456i", 0, 7},
        {"0123456789abcdefI", 0, 16},
        {"i1234567g", 1, 8},
        {"i1234567", 1, 8},
        {"\xc7\xe7\xc9\xe9\x87\xa7\x49", 0, 6},
        {"0123456789\xe7\xe9\xc7\xc9____", 0, 18},
        {"0123g5i7", 0, 4},               // both letters in one step: the lower
        {"012i4g67", 0, 3},
        {"0123456hgfi", 0, 8},            // lanes next to a match differ by one bit
        {"01234567\x89\xa9\xc9\xe9\x87GI", 0, 13},
        // Sixteen-byte steps: a letter in the first or last lane of a step,
        // in the step after an empty one, in the eight-byte step after them,
        // past bytes that differ from a letter in one bit other than bit 5.
        {"G123456789abcdef0123", 0, 0},
        {"0123456789abcdeI0123", 0, 15},
        {"0123456789abcdef0123456789abcdeg", 0, 31},
        {"0123456789abcdef0123456789abcdef01234567i", 0, 40},
        {"0123456789abcdef\x66\x27\x6f\xc7\xe7OKMQ\x89\xa9\xc9\xe9\x87Yg", 0, 31},
        {"g123456789abcdef0123456789abcdef", 1, 32},
        {"0123456789abcdefI", 1, 16},
    };
    for (const EitherLetterCase& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" from " << c.from);
        EXPECT_EQ(find_either_letter(c.text, c.from, 'g', 'i'), c.found);
    }
}

// The sixteen-position steps must find a pair starting in any lane, the
// second byte in the next step included, in either case, the lower of two
// pairs, past steps holding only first letters, and nothing that only
// differs in a bit other than bit 5.
TEST(IncludeScan, FindEitherPair) {
    struct EitherPairCase {
        std::string_view text;
        std::size_t from;
        std::size_t found;
    };
    const EitherPairCase cases[] = {
        {"", 0, 0},
        {"g", 0, 1},
        {"ge", 0, 0},
        {"xGE", 0, 1},
        {"0123456789abcdeGe", 0, 15},            // the second byte past the step
        {"0123456789abcdefGe", 0, 16},           // the first of the next step
        {"0123456789abcdef0123456789abcdeiN", 0, 31},
        {"0123456789abcdefg", 0, 17},            // a first byte alone at the end
        {"0123456789abcdefgn ig en\xe7\xe5 \xc9\xce @E G%", 0, 35},
        {"xxinxxgexxxxxxxxxxxxx", 0, 2},         // the lower of both kinds
        {"xxgexxinxxxxxxxxxxxxx", 0, 2},
        {"ge0123456789abcdefghijGe", 1, 22},
        {"ge0123456789abcdefghijGe", 23, 24},
        {"ge", 5, 2},
        // First letters without their second, then a pair in the next step
        // or past the last whole step.
        {"g0i1g2i3G4I5g6i7xxxxxxxxinxxxxxxxxx", 0, 24},
        {"g0i1g2i3G4I5g6i7xxxxxxxxxxxxxxxxin", 0, 32},
    };
    for (const EitherPairCase& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" from " << c.from);
        EXPECT_EQ(find_either_pair(c.text, c.from, 'g', 'e', 'i', 'n'), c.found);
    }
}

// The sixty-four-position steps against a byte-by-byte search: a pair at
// every offset of a text longer than two steps (the first and last lane of
// each block, its second byte in the next block or step, the text's last
// bytes), over fillers that hold no byte sought, first bytes alone, or
// second bytes alone and bytes a bit away, and from every start around it.
TEST(IncludeScan, FindEitherPairAgreesWithBytewiseSearch) {
    const auto bytewise = [](std::string_view text, std::size_t from) {
        const auto fold = [](char c) { return static_cast<char>(c | 0x20); };
        for (std::size_t i = from; i + 1 < text.size(); ++i) {
            const char first = fold(text[i]);
            const char second = fold(text[i + 1]);
            if ((first == 's' && second == 'p') || (first == '0' && second == '1')) return i;
        }
        return text.size();
    };
    expect_scan_as_bytewise(
        {
            "\tmove.l\td2,(a0)+\n",  // neither first byte
            "sS0s0Ss0",                 // first bytes alone, never their second
            "\xF3\xD3\x70\xB0\x31\xF0\x73q",  // second bytes alone, bytes a bit away
        },
        {"sp", "SP", "sP", "01"},
        [](std::string_view text, std::size_t from) {
            return find_either_pair(text, from, 's', 'p', '0', '1');
        },
        bytewise);
}

// Every include form names "include" or "get"; the quick test must never
// turn one away.
TEST(IncludeScan, LinesWithoutAnIncludeWord) {
    struct IncludeWordCase {
        std::string_view line;
        bool mentioned;
        bool include;
    };
    const IncludeWordCase cases[] = {
        {"\tinclude \"a.i\"", true, true},
        {"lbl: .INCLUDE a.i", true, true},
        {"#Include \"a.s\"", true, true},
        {"\tGeT a.i", true, true},
        {"x: y: get \"a.i\"", true, true},
        {"\tmove.l target,d0", true, false},
        {"\tincdir \"inc\"", false, false},
        {"\tinclud a.i", false, false},
        {"\tge", false, false},
        {"", false, false},
        {"\tmove.l d0,d1", false, false},
    };
    for (const IncludeWordCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(mentions_include_keyword(c.line), c.mentioned);
        EXPECT_EQ(parse_include_line(c.line, true).has_value(), c.include);
    }
}

// The anchor letter is searched in either case; the word around it must
// fit inside the text on both sides. The letter finder steps eight bytes at
// a time, so the word must be found in any lane, across a step, right at the
// text's end, and never on bytes above 0x7F that fold onto its letters.
TEST(IncludeScan, WordsFoundByTheirAnchorLetter) {
    struct AnchorCase {
        std::string_view text;
        std::string_view word;
        std::size_t anchor;
        bool found;
    };
    const AnchorCase cases[] = {
        {"\tMAC_BUFFL 4", "mac_buffl", 5, true},
        {"mac_buffl", "mac_buffl", 5, true},
        {"ac_buffl mac_buff", "mac_buffl", 5, false},
        {"xx SetStr", "setstr", 2, true},
        {"tstr setst", "setstr", 2, false},
        {"str", "setstr", 2, false},
        {"0123456789abcdef_inConce", "inconce", 2, true},
        {"", "inconce", 2, false},
        {"\tmove.l\td0,-(sp)\n\tds.w 1\r\n", "dsp", 1, false},
        {"0123456DSP", "dsp", 1, true},                  // across a step
        {"01234567\r\ndsp", "dsp", 1, true},           // the text's last bytes
        {"01234567\r\nds", "dsp", 1, false},
        {"0123456789abcdef\xC4\xD3\xD0 \xE4sp", "dsp", 1, false},
        {"0123456789abcdefgdSpx", "dsp", 1, true},
        {"inconcinconce", "inconce", 2, true},           // a near miss just before
        {"_INCONC_\nINCONCE", "inconce", 2, true},
    };
    for (const AnchorCase& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" " << c.word);
        EXPECT_EQ(contains_ignoring_ascii_case(c.text, c.word, c.anchor), c.found);
    }
}

TEST(IncludeScan, IncludeOnceOption) {
    struct Case {
        std::string_view text;
        bool expected;
    };
    const Case cases[] = {
        {"opt inconce", true},        {"  \tOPT InConce\n", true},
        {"x\nopt inconce;c", true},   {"opt inconce*", true},
        {"opt\tinconceX", true},      {"opt inconceX", false},
        {"opt  inconce", false},      {" lbl opt inconce", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(has_include_once_option(c.text), c.expected);
    }
}

TEST(IncludeScan, CommentLinesAndPrefixes) {
    const IncludeScanFlags vasm = dialect_directive_profile(Dialect::Vasm);
    const IncludeScanFlags gas = dialect_directive_profile(Dialect::Gas);
    struct Case {
        std::string_view line;
        bool vasm;
        bool gas;
    };
    const Case cases[] = {
        {"", false, false},        {"; c", true, true},          {"* c", true, false},
        {"| c", false, true},      {"/* c", false, true},        {"// c", true, true},
        {"# define", false, true}, {"#include \"a.s\"", false, false},
        {"{", true, true},         {"move d0,d1", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(is_scan_comment_line(c.line, vasm), c.vasm);
        EXPECT_EQ(is_scan_comment_line(c.line, gas), c.gas);
    }
    EXPECT_EQ(close_comment_prefix(false, std::nullopt), std::nullopt);
    EXPECT_EQ(close_comment_prefix(false, "lbl:"), "lbl:");
    EXPECT_EQ(close_comment_prefix(true, std::nullopt), "*/");
    EXPECT_EQ(close_comment_prefix(true, "lbl:"), "*/ lbl:");
}

// Expansion and location speed over a large generated source. Disabled by
// default; run with
//   asm_core_tests --gtest_also_run_disabled_tests --gtest_filter='IncludesBenchmark.*'
TEST(IncludesBenchmark, DISABLED_MillionLines) {
    ::fs::MemFs files = ::fs::new_mem_fs();
    std::string part;
    for (int i = 0; i < 1000; ++i) part += "\tmove.l\t(a0)+,d0\t; copy one long\n";
    for (int f = 0; f < 100; ++f) {
        const std::string path = "/inc/part" + std::to_string(f) + ".i";
        ASSERT_TRUE(files.create_dir_all("/inc").has_value());
        ASSERT_TRUE(files.write_file(path, {reinterpret_cast<const std::uint8_t*>(part.data()),
                                            part.size()}).has_value());
    }
    std::string source;
    for (int block = 0; block < 1000; ++block) {
        source += " include \"part" + std::to_string(block % 100) + ".i\"\n";
        source += " IF 0\n nop\n ENDC\n";
    }
    const std::vector<std::string> dirs = {"/inc"};
    Diagnostics sink = default_diagnostics();
    auto begin = std::chrono::steady_clock::now();
    const IncludeExpansion result = expand_includes(
        files, source, "/main.s", dirs, {}, dialect_directive_profile(Dialect::Devpac3), sink);
    auto expanded = std::chrono::steady_clock::now();
    std::vector<Diagnostic> records(2000);
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].start = static_cast<std::uint32_t>((records.size() - i) * (result.text.size() / 2001));
    }
    locate_diagnostics(records, result.text, result.map);
    auto located = std::chrono::steady_clock::now();
    std::printf("expanded %zu bytes into %zu bytes, %zu segments in %.1f ms; located 2000 records in %.1f ms\n",
                source.size(), result.text.size(), result.map.segments.size(),
                std::chrono::duration<double, std::milli>(expanded - begin).count(),
                std::chrono::duration<double, std::milli>(located - expanded).count());
    EXPECT_TRUE(sink.records.empty());
}

} // namespace
} // namespace asm_core
