// Definition and references across the document, its includes and the
// other open documents.

#include <gtest/gtest.h>

#include <string>

#include "asm/src/lsp/navigation.hpp"
#include "asm/tests/lsp_test_support.hpp"

namespace {

namespace lsp = asm_tool::lsp;
using lsp_test::range_text;

const std::string kMainUri = "file:///w/main.s";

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
    if (location.is_null()) return "null";
    return location["uri"].get<std::string>() + " " + range_text(location["range"]);
}

std::vector<std::string> all_of(const lsp::Json& locations) {
    std::vector<std::string> out;
    for (const lsp::Json& location : locations) out.push_back(where(location));
    return out;
}

class LspNavigationTest : public ::testing::Test {
 protected:
    void SetUp() override {
        server.write("/w/defs.s", "MAXLEN equ 80\nextfn:\trts\n\tdc.w MAXLEN\n");
        server.open(kMainUri, kMainText);
    }
    lsp_test::FeatureServer server;
};

TEST_F(LspNavigationTest, DefinitionsOfTheWordUnderTheCursor) {
    server.open("file:///w/other/defs.s", "far:\tnop\n");
    server.open("file:///w/z.s", "zlabel:\n");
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

TEST(LspReferences, WholeWordsOfTheCodePart) {
    struct ReferenceLineCase {
        const char* line;
        std::vector<std::string> found;
    };
    const ReferenceLineCase cases[] = {
        {"count: dc.w 0 ; count of items", {"3:0-3:5"}},
        {"\tmove.w count.w,d0", {}},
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
        for (const lsp::Location& location : results) found.push_back(range_text(lsp::to_json(location.range)));
        EXPECT_EQ(found, c.found);
    }
}

TEST_F(LspNavigationTest, ReferencesAcrossDocumentsAndIncludes) {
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
    EXPECT_EQ(all_of(server.references(kMainUri, 6, 17, false)),
              (std::vector<std::string>{kMainUri + " 6:16-6:20", kMainUri + " 14:5-14:9"}));
    // A local label only within its scope.
    EXPECT_EQ(all_of(server.references(kMainUri, 8, 6)),
              (std::vector<std::string>{kMainUri + " 7:0-7:5", kMainUri + " 8:5-8:10"}));
    EXPECT_EQ(all_of(server.references(kMainUri, 10, 1, false)),
              (std::vector<std::string>{kMainUri + " 10:10-10:15"}));
    EXPECT_EQ(server.references(kMainUri, 15, 0), lsp::Json::array());
    EXPECT_EQ(server.references("file:///w/closed.s", 0, 0), lsp::Json::array());
}

}  // namespace
