// Definition and references across the document, its includes and the
// other open documents.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "asm/src/lsp/navigation.hpp"
#include "asm/tests/lsp_test_support.hpp"

namespace {

namespace lsp = asm_tool::lsp;
using lsp_test::range_text;

// The documents of these tests live under /w, so an include of "defs.s" in this one names
// /w/defs.s.
const std::string kMainUri = "file:///w/main.s";

// The numbers on the right are zero-based lines, as positions in requests and answers count them.
// A tab is one character: in "\tbra .next" the name covers 5 to 10. Inserting a line or changing
// indentation here moves the ranges expected in the tests below.
const std::string kMainText =
    "\tinclude \"defs.s\" ; constants\n"  // 0
    "start:\n"                             // 1
    "\tmoveq #0,d0\n"                      // 2
    "loop:\n"                              // 3
    "        move.w #MAXLEN,d1\n"          // 4
    "\tcmp.w $MAXLEN,d1\n"                 // 5
    "        dbra d0,loop\n"               // 6
    ".next\tnop\n"                         // 7
    "\tbra .next\n"                        // 8
    "other:\n"                             // 9
    ".next\tbra .next\n"                   // 10
    "\tmove.l #$10,d0\n"                   // 11
    "\tbsr extfn\n"                        // 12
    "\tinclude 'lib/defs.s'\n"             // 13
    "\tbsr LOOP ; loop\n"                  // 14
    "\n";                                  // 15

// "uri line:character-line:character", or "null".
std::string where(const lsp::Json& location) {
    // Null is tested first because an answer without a location has no "uri" or "range" to read.
    if (location.is_null()) return "null";
    return location["uri"].get<std::string>() + " " + range_text(location["range"]);
}

// Keeps the order of the answer, so the comparisons below check the order of the locations as well
// as the set.
std::vector<std::string> all_of(const lsp::Json& locations) {
    std::vector<std::string> out;
    for (const lsp::Json& location : locations) out.push_back(where(location));
    return out;
}

class LspNavigationTest : public ::testing::Test {
 protected:
    // The include exists on the disk but is not opened, while main.s is open. Tests that need the
    // other state open /w/defs.s themselves. In defs.s MAXLEN is defined at 0:0, extfn at 1:0, and
    // MAXLEN is used at 2:6.
    void SetUp() override {
        server.write("/w/defs.s", "MAXLEN equ 80\nextfn:\trts\n\tdc.w MAXLEN\n");
        server.open(kMainUri, kMainText);
    }
    lsp_test::FeatureServer server;
};

TEST_F(LspNavigationTest, DefinitionsOfTheWordUnderTheCursor) {
    // This file is only opened, never written to the disk, so it can be found through the open
    // documents alone. It has the file name of the include 'lib/defs.s' but another directory.
    server.open("file:///w/other/defs.s", "far:\tnop\n");
    server.open("file:///w/z.s", "zlabel:\n");
    // The raw text of one answer is compared once, which fixes the compact form and the order of
    // the keys. The cases below go through where() and would not notice a change in either.
    EXPECT_EQ(lsp::compact_json_text(*lsp::handle_definition(server.server, lsp::Id{7},
                                                               lsp_test::FeatureServer::at(kMainUri, 6, 17))
                                          .result),
              R"({"range":{"end":{"character":4,"line":3},"start":{"character":0,"line":3}},"uri":"file:///w/main.s"})");
    struct DefinitionCase {
        const char* name;
        std::uint32_t line;
        std::uint32_t character;
        std::string found;
    };
    const DefinitionCase cases[] = {
        {"LOOP in any case", 14, 6, kMainUri + " 3:0-3:4"},
        {".next of the first scope", 8, 6, kMainUri + " 7:0-7:5"},
        {".next of the second scope", 10, 11, kMainUri + " 10:0-10:5"},
        {"#MAXLEN in an unopened include", 4, 17, "file:///w/defs.s 0:0-0:6"},
        {"$MAXLEN", 5, 9, "file:///w/defs.s 0:0-0:6"},
        {"#$10 searches for 10", 11, 10, "null"},
        {"a label in an unopened include", 12, 7, "file:///w/defs.s 1:0-1:5"},
        {"the opening quote of an include", 0, 9, "file:///w/defs.s 0:0-0:0"},
        {"inside the quotes", 0, 12, "file:///w/defs.s 0:0-0:0"},
        {"just after the closing quote", 0, 17, "file:///w/defs.s 0:0-0:0"},
        {"the directive word searches a symbol", 0, 3, "null"},
        {"a missing lib/defs.s is an open .../other/defs.s", 13, 12, "file:///w/other/defs.s 0:0-0:0"},
        {"a word in a comment is still a word", 14, 14, kMainUri + " 3:0-3:4"},
        {"a blank position", 15, 0, "null"},
        {"no such line", 99, 0, "null"},
    };
    for (const DefinitionCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(where(server.definition(kMainUri, c.line, c.character)), c.found);
    }
    // This document includes nothing, so both labels must come from other open documents. The URI
    // closed.s was never opened, and a request for it answers null instead of failing.
    server.open("file:///w/use.s", "\tbsr zlabel\n\tbsr far\n");
    EXPECT_EQ(where(server.definition("file:///w/use.s", 0, 6)), "file:///w/z.s 0:0-0:6");
    EXPECT_EQ(where(server.definition("file:///w/use.s", 1, 6)), "file:///w/other/defs.s 0:0-0:3");
    EXPECT_EQ(where(server.definition("file:///w/closed.s", 0, 0)), "null");

    // An open include counts with its editor text.
    server.open("file:///w/defs.s", "\n\nMAXLEN equ 81\n");
    EXPECT_EQ(where(server.definition(kMainUri, 4, 17)), "file:///w/defs.s 2:0-2:6");
}

TEST_F(LspNavigationTest, AScopeWithoutTheLocalLabelFallsBackToGlobalNames) {
    server.open("file:///w/l.s", ".x equ 3\na:\n\tbra .x\nb:\n.x\tnop\n");
    EXPECT_EQ(where(server.definition("file:///w/l.s", 2, 6)), "file:///w/l.s 0:0-0:2");
}

// Calls the line scanner directly, with line number 3 and URI "u" passed in. It appends what it
// finds to the vector, so each case starts with an empty one.
TEST(LspReferences, WholeWordsOfTheCodePart) {
    struct ReferenceLineCase {
        const char* line;
        std::vector<std::string> found;
    };
    // A size suffix .w or .l is left out of the range, while .b, .s, .wx and .w.w make another
    // word. The characters $, @ and _ belong to a word, # and % do not. In the line with the
    // emoji, the two plain names touch é, which is a word character; the emoji is not, and it
    // counts as two UTF-16 units at 14 and 15, so the name behind it starts at 16.
    const ReferenceLineCase cases[] = {
        {"count: dc.w 0 ; count of items", {"3:0-3:5"}},
        {"\tmove.w count.w,d0", {"3:8-3:13"}},
        {"\tmove.l COUNT.L,d0", {"3:8-3:13"}},
        {"\tmove.b count.b,count.s,count.wx,count.w.w", {}},
        {"\taddq #1,count", {"3:9-3:14"}},
        {"\tmove.w #count,%count", {"3:9-3:14", "3:16-3:21"}},
        {"\tdc.w $count,@count,_count,count_,counter,COUNT", {"3:42-3:47"}},
        {"\u00E9count count\u00E9 \U0001F600count", {"3:16-3:21"}},
        {"* count", {}},
        {"cou", {}},
    };
    for (const ReferenceLineCase& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<lsp::Location> results;
        lsp::find_references_in_line(c.line, 3, "u", "count", results);
        std::vector<std::string> found;
        // The ranges are turned into JSON because range_text reads that form.
        for (const lsp::Location& location : results) found.push_back(range_text(lsp::to_json(location.range)));
        EXPECT_EQ(found, c.found);
    }
}

TEST_F(LspNavigationTest, ReferencesAcrossDocumentsAndIncludes) {
    // This open document uses MAXLEN but does not include defs.s, so its use is found through the
    // search over open documents.
    server.open("file:///w/z.s", "\tdc.w MAXLEN\n");
    // From this document, then the other open documents, then unopened
    // includes; "$MAXLEN" is another word.
    EXPECT_EQ(all_of(server.references(kMainUri, 4, 17)),
              (std::vector<std::string>{kMainUri + " 4:16-4:22", "file:///w/z.s 0:6-0:12", "file:///w/defs.s 0:0-0:6",
                                        "file:///w/defs.s 2:6-2:12"}));
    // Without the declaration: only the definition in defs.s goes.
    EXPECT_EQ(all_of(server.references(kMainUri, 4, 17, false)),
              (std::vector<std::string>{kMainUri + " 4:16-4:22", "file:///w/z.s 0:6-0:12", "file:///w/defs.s 2:6-2:12"}));
    EXPECT_EQ(all_of(server.references(kMainUri, 6, 17, true)),
              (std::vector<std::string>{kMainUri + " 3:0-3:4", kMainUri + " 6:16-6:20", kMainUri + " 14:5-14:9"}));
    // With the declaration left out, the label at 3:0 goes and the two uses stay in the same
    // order.
    EXPECT_EQ(all_of(server.references(kMainUri, 6, 17, false)),
              (std::vector<std::string>{kMainUri + " 6:16-6:20", kMainUri + " 14:5-14:9"}));
    // A local label only within its scope.
    EXPECT_EQ(all_of(server.references(kMainUri, 8, 6)),
              (std::vector<std::string>{kMainUri + " 7:0-7:5", kMainUri + " 8:5-8:10"}));
    EXPECT_EQ(all_of(server.references(kMainUri, 10, 1, false)),
              (std::vector<std::string>{kMainUri + " 10:10-10:15"}));
    // Where a definition request answers null, a references request answers an empty array, both
    // for a blank position and for a document that is not open.
    EXPECT_EQ(server.references(kMainUri, 15, 0), lsp::Json::array());
    EXPECT_EQ(server.references("file:///w/closed.s", 0, 0), lsp::Json::array());
}

}  // namespace

// Includes found as the assembler finds them: a backslash, another letter
// case on disk, nested files, Atari text, a bare name; each file once.
class LspIncludeNavigationTest : public ::testing::Test {
 protected:
    void SetUp() override {
        // The directory has to exist before defs.s is written into it. The assertion ends the
        // set-up if it could not be made.
        ASSERT_TRUE(server.disk->create_dir_all("/w/inc"));
        server.write("/w/inc/defs.s", "MAXLEN equ 80\n");
        // On the disk the name is in capitals while main.s includes "more.s". The answers are
        // expected to carry the spelling of the disk, MORE.S.
        server.write("/w/MORE.S", "\tnop\nhelper: rts\n");
        // chain.s and deep.s include each other, and deep.s also includes main.s, so the files
        // form two cycles. DEEP is reached from main.s over two includes.
        server.write("/w/chain.s", "\tinclude \"deep.s\"\n");
        server.write("/w/deep.s", "DEEP equ 3\n\tinclude 'chain.s'\n\tinclude \"main.s\"\n");
        // The byte $BD on its own is not valid UTF-8, so this file shows that such text neither
        // stops the search nor loses the equate in front of it.
        server.write("/w/atari.s", "ATARI equ 5 ; \xBD 1990\n");
        server.open(kMainUri, std::string(kIncludingText));
    }

    static constexpr std::string_view kIncludingText =
        "        include \"inc\\defs.s\"\n"  // 0
        "        include \"more.s\"\n"       // 1
        "        include \"chain.s\"\n"      // 2
        "        include atari.s\n"          // 3
        "start:  move.w  #MAXLEN,d0\n"       // 4
        "        bsr     helper\n"           // 5
        "        move.w  #DEEP,d1\n"         // 6
        "        move.w  #ATARI,d2\n"        // 7
        "        dc.w    \n";                // 8
    lsp_test::FeatureServer server;
};

TEST_F(LspIncludeNavigationTest, JumpsDefinitionsAndReferences) {
    struct IncludeCase {
        const char* name;
        std::uint32_t line;
        std::uint32_t character;
        std::string definition;
        std::vector<std::string> references;  // from the same position
        std::string hover;                    // its first two lines
    };
    const IncludeCase cases[] = {
        {"the backslash path", 0, 20, "file:///w/inc/defs.s 0:0-0:0", {}, ""},
        {"the name spelt in another case", 1, 18, "file:///w/MORE.S 0:0-0:0", {}, ""},
        {"a bare name", 3, 17, "file:///w/atari.s 0:0-0:0", {}, ""},
        {"an equate behind a backslash", 4, 18, "file:///w/inc/defs.s 0:0-0:6",
         {kMainUri + " 4:17-4:23", "file:///w/inc/defs.s 0:0-0:6"}, "### Equate `MAXLEN`\n```m68k"},
        {"a label in MORE.S", 5, 17, "file:///w/MORE.S 1:0-1:6",
         {kMainUri + " 5:16-5:22", "file:///w/MORE.S 1:0-1:6"},
         "### Label `helper`\nDefined at line 2 of `MORE.S`:"},
        {"an equate two levels down", 6, 18, "file:///w/deep.s 0:0-0:4",
         {kMainUri + " 6:17-6:21", "file:///w/deep.s 0:0-0:4"}, "### Equate `DEEP`\n```m68k"},
        {"an equate of an Atari text file", 7, 18, "file:///w/atari.s 0:0-0:5",
         {kMainUri + " 7:17-7:22", "file:///w/atari.s 0:0-0:5"}, "### Equate `ATARI`\n```m68k"},
    };
    for (const IncludeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(where(server.definition(kMainUri, c.line, c.character)), c.definition);
        // An empty list means that the case does not ask for references, not that none are
        // expected.
        if (!c.references.empty()) {
            EXPECT_EQ(all_of(server.references(kMainUri, c.line, c.character)), c.references);
        }
        if (!c.hover.empty()) {
            const std::string hover = server.hover_text(kMainUri, c.line, c.character);
            // The inner find gives the first line break and the outer one the second, so the text
            // is cut after two lines. The definition card of an equate goes on with its source
            // line and values, which are compared in full once below.
            EXPECT_EQ(hover.substr(0, hover.find('\n', hover.find('\n') + 1)), c.hover);
        }
    }
    // The file is read as the assembler reads it: the byte $BD, no UTF-8,
    // is kept as its escape pair.
    EXPECT_EQ(server.hover_text(kMainUri, 7, 18),
              "### Equate `ATARI`\n```m68k\nATARI equ 5 ; \uE000\uE0BD 1990\n```\n- **Decimal:** `5`\n"
              "- **Hex:** `$5`\n- **Binary:** `%00000101`\n");

    // INCDIR adds a directory for the includes after it.
    ASSERT_TRUE(server.disk->create_dir_all("/w/lib"));
    server.write("/w/lib/util.s", "UTIL equ 7\n");
    server.open("file:///w/d.s", "\tinclude \"util.s\"\n\tincdir lib\n\tinclude \"util.s\"\n\tdc.w UTIL\n");
    EXPECT_EQ(where(server.definition("file:///w/d.s", 0, 12)), "null");
    EXPECT_EQ(where(server.definition("file:///w/d.s", 2, 12)), "file:///w/lib/util.s 0:0-0:0");
    EXPECT_EQ(where(server.definition("file:///w/d.s", 3, 7)), "file:///w/lib/util.s 0:0-0:4");

    // An open document stands in for a file the search misses only when its
    // whole name matches.
    server.open("file:///w/box.s", "BOX equ 1\n");
    // The name "box.s" ends in "x.s", so a comparison of bare text endings would take the open
    // box.s for sub/x.s. The second include has the whole name and does match, although the
    // directory differs.
    server.open("file:///w/e.s", "\tinclude \"sub/x.s\"\n\tinclude \"sub/box.s\"\n");
    EXPECT_EQ(where(server.definition("file:///w/e.s", 0, 12)), "null");
    EXPECT_EQ(where(server.definition("file:///w/e.s", 1, 12)), "file:///w/box.s 0:0-0:0");

    // A file the includes close a cycle on answers too.
    server.open("file:///w/loop.s", "\tinclude \"loop.s\"\n\tinclude \"chain.s\"\n\tdc.w NOWHERE,DEEP\n");
    // NOWHERE is defined in none of the files, so the search has to go through the whole cyclic
    // set of includes and still come to an end.
    EXPECT_EQ(where(server.definition("file:///w/loop.s", 2, 8)), "null");
    EXPECT_EQ(where(server.definition("file:///w/loop.s", 2, 16)), "file:///w/deep.s 0:0-0:4");
}

TEST_F(LspIncludeNavigationTest, CompletionOffersTheNamesOfEveryIncludedFile) {
    std::vector<std::string> labels;
    // The position is the empty operand of the last line, so no typed prefix narrows the list.
    for (const lsp::Json& item : server.completion(kMainUri, 8, 16)) labels.push_back(item["label"]);
    for (const char* name : {"MAXLEN", "helper", "DEEP", "ATARI", "start"}) {
        SCOPED_TRACE(name);
        // Exactly one, although the cycles reach files again: deep.s includes main.s, so "start"
        // would be offered twice if a file were read once for each include of it.
        EXPECT_EQ(std::count(labels.begin(), labels.end(), name), 1);
    }
}

TEST_F(LspIncludeNavigationTest, AnOpenIncludeIsReadWithItsEditorTextAndSpelling) {
    // Opened under another spelling of its path: the editor's text and URI count.
    const std::string defs = "file:///w/inc/%64efs.s";
    server.open(defs, "\nMAXLEN equ 81\n");
    EXPECT_EQ(where(server.definition(kMainUri, 0, 20)), defs + " 0:0-0:0");
    EXPECT_EQ(where(server.definition(kMainUri, 4, 18)), defs + " 1:0-1:6");
    // Found once, as an open document.
    EXPECT_EQ(all_of(server.references(kMainUri, 4, 18)),
              (std::vector<std::string>{kMainUri + " 4:17-4:23", defs + " 1:0-1:6"}));
}

// An absolute word or long address: `name.w` and `name.l` are uses of
// `name` when nothing is called so; `.b` and `.s` are no address sizes.
TEST(LspAddressSize, ANameWithASizeIsAUseOfTheName) {
    lsp_test::FeatureServer server;
    const std::string uri = "file:///w/v.s";
    server.open(uri,
                "vbl_vec equ $70\n"                    // 0
                "start:  move.l  #start,vbl_vec.w\n"   // 1
                "        move.l  vbl_vec.w,d1\n"       // 2
                "        move.l  VBL_VEC.L,d2\n"       // 3
                "        move.b  vbl_vec.b,d0\n"       // 4
                "        move.l  vbl_vec.s,d0\n");     // 5
    // The value $70 is 7 times 16, or 112, and is shown in binary with eight digits.
    const std::string card =
        "### Equate `vbl_vec`\n```m68k\nvbl_vec equ $70\n```\n- **Decimal:** `112`\n- **Hex:** `$70`\n"
        "- **Binary:** `%01110000`\n";
    const std::vector<std::string> uses{uri + " 0:0-0:7", uri + " 1:23-1:30", uri + " 2:16-2:23",
                                        uri + " 3:16-3:23"};
    struct SizeCase {
        const char* name;
        std::uint32_t line;
        std::uint32_t character;
        bool found;
        std::vector<std::string> references;  // when not found: of the word as written
    };
    // The positions on the dot and on the suffix letter show that the size is part of the word
    // under the cursor, even though the range returned leaves it out.
    const SizeCase cases[] = {
        {"on the name", 1, 25, true, uses},
        {"on the w of the suffix", 1, 31, true, uses},
        {"on the dot", 2, 23, true, uses},
        {"a long address in capitals", 3, 24, true, uses},
        {"a byte size names no address", 4, 24, false, {uri + " 4:16-4:25"}},
        {"a short branch size neither", 5, 24, false, {uri + " 5:16-5:25"}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A word that names no symbol has neither definition nor hover, but references still finds
        // the word as it is written, with its suffix: vbl_vec.b covers 16 to 25.
        EXPECT_EQ(where(server.definition(uri, c.line, c.character)), c.found ? uri + " 0:0-0:7" : "null");
        EXPECT_EQ(server.hover_text(uri, c.line, c.character), c.found ? card : "null");
        EXPECT_EQ(all_of(server.references(uri, c.line, c.character)), c.references);
    }
    EXPECT_EQ(all_of(server.references(uri, 0, 3)), uses);
    // A name that is itself spelt with a size is found as it stands.
    server.open("file:///w/s.s", "buf.w equ 2\nbuf equ 4\n\tdc.w buf.w\n");
    EXPECT_EQ(where(server.definition("file:///w/s.s", 2, 10)), "file:///w/s.s 0:0-0:5");
}
