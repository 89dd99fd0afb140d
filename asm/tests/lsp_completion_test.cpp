// Completion: symbols of the document and its includes, registers,
// mnemonics and directives, filtered, sorted and freed of neighbours that
// differ only in case.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "680x0/src/decode/instruction_form.hpp"
#include "asm/tests/lsp_test_support.hpp"

namespace {

namespace lsp = asm_tool::lsp;

// Labels come out in the order of the answer, so an index found in the result also indexes
// `items`; the tests below rely on that to fetch a whole item by its label.
std::vector<std::string> labels_of(const lsp::Json& items) {
    std::vector<std::string> labels;
    for (const lsp::Json& item : items) labels.push_back(item["label"].get<std::string>());
    return labels;
}

bool has_label(const lsp::Json& items, std::string_view label) {
    return std::ranges::any_of(items, [&](const lsp::Json& item) { return item["label"] == label; });
}

// With no text there are no symbols and no word to filter by, so the answer is just the fixed set.
// Adding or removing a mnemonic, register or directive changes the numbers here.
TEST(LspCompletion, AnEmptyPrefixOffersEveryFixedItemInByteOrder) {
    lsp_test::FeatureServer server;
    server.open("file:///w/a.s", "");
    const lsp::Json items = server.completion("file:///w/a.s", 0, 0);
    // An assertion that stops the test, because the code below indexes into `items`. The total is
    // the sum of the three kinds checked further down: 123 + 24 + 128 = 275.
    ASSERT_EQ(items.size(), 275u);
    std::map<int, int> kinds;
    for (const lsp::Json& item : items) {
        ++kinds[item["kind"].get<int>()];
        EXPECT_FALSE(item.contains("documentation"));
        EXPECT_TRUE(item.contains("detail"));
    }
    // The keys are the protocol's completion item kinds: 3 is a function (mnemonics), 6 a variable
    // (registers) and 14 a keyword (directives).
    EXPECT_EQ(kinds, (std::map<int, int>{{3, 123}, {6, 24}, {14, 128}}));
    const std::vector<std::string> labels = labels_of(items);
    // The comparison is by byte, so capitals sort before small letters: that is why an upper-case
    // directive comes first and a lower-case one last.
    EXPECT_TRUE(std::ranges::is_sorted(labels));
    EXPECT_EQ(labels.front(), "ALIGN");
    EXPECT_EQ(labels.back(), "xref");
    // Pins one item as exact text, with keys in alphabetical order and no spaces. The document is
    // empty, so the edit covers the empty range at 0:0.
    EXPECT_EQ(lsp::compact_json_text(items[std::ranges::find(labels, "moveq") - labels.begin()]),
              R"({"detail":"Move quick 8-bit sign-extended literal to Dn","kind":3,"label":"moveq",)"
              R"("textEdit":{"newText":"moveq","range":{"end":{"character":0,"line":0},"start":{"character":0,"line":0}}}})");
}

// Builds one map from the answer and one from the instruction table and compares them whole, so a
// missing mnemonic, an extra one or a changed summary each fails.
TEST(LspCompletion, MnemonicItemsAreTheInstructionTablesOfferedRows) {
    lsp_test::FeatureServer server;
    server.open("file:///w/a.s", "");
    const lsp::Json items = server.completion("file:///w/a.s", 0, 0);
    std::map<std::string, std::string> offered;
    for (const lsp::Json& item : items) {
        // Labels of a document also carry kind 3, so this test needs the empty document to be sure
        // that it collects mnemonics only.
        if (item["kind"].get<int>() == 3) {
            offered[item["label"].get<std::string>()] = item["detail"].get<std::string>();
        }
    }
    std::map<std::string, std::string> rows;
    for (const m68k::InstructionForm& form : m68k::all_forms()) {
        // Forms the table marks as not offered must stay out of the answer; without this skip they
        // would show up as rows that have no item.
        if (!form.offered())
            continue;
        std::string label(form.spelling);
        // Items carry lower-case mnemonics, so the table's spelling is folded the same way before
        // it becomes a key. Only A to Z change, whatever the locale.
        std::ranges::transform(label, label.begin(), [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        });
        rows[label] = std::string(form.summary);
    }
    EXPECT_EQ(offered, rows);
}

TEST(LspCompletion, ThePrefixAndTheOperationField) {
    struct PrefixCase {
        const char* name;
        std::string line;
        std::uint32_t character;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        // A zero is still checked when `present` is empty, since such a case expects no items at
        // all.
        std::size_t count = 0;  // 0: not checked
    };
    // Each line is the whole document and `character` the cursor in it. The lone hash shows how
    // the count follows from the fixed set: 275 items less 123 mnemonics leaves 152.
    const PrefixCase cases[] = {
        {"an operand after an indented mnemonic", "\tmove.l d", 9, {"d0", "DC.B", "dc.b", "ENDC", "d7"},
         {"sp", "move", "dbra"}},
        {"a lone hash keeps everything but the mnemonics", "\tmove.l #", 9, {"sp", "END"}, {"move"}, 152},
        {"a lone percent sign keeps nothing fixed", "\tdc.w %", 7, {}, {"d0"}, 0},
        {"#$ff keeps OFFSET but not its lower-case neighbour", "\tdc.w #$ff", 10, {"OFFSET"}, {"offset"}, 1},
        {"move. keeps no fixed item", "\tmove.", 6, {}, {"move", "movea"}, 0},
        {"a column past the end is the end", "\tmove.l d", 40, {"d0"}, {"move"}},
        {"inside a comment", "\tnop ; mov", 10, {"move"}, {}},
    };
    for (const PrefixCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case keeps the text of one case from adding symbols to the next.
        lsp_test::FeatureServer server;
        server.open("file:///w/a.s", c.line);
        const lsp::Json items = server.completion("file:///w/a.s", 0, c.character);
        for (const std::string& label : c.present) EXPECT_TRUE(has_label(items, label)) << label;
        for (const std::string& label : c.absent) EXPECT_FALSE(has_label(items, label)) << label;
        // A case that names present labels but gives no count leaves the size open; one that names
        // none must give exactly `count`, which is zero in those cases.
        if (c.count != 0 || c.present.empty()) {
            EXPECT_EQ(items.size(), c.count) << items.dump();
        }
    }
    // Column 1: "start mo" has two tokens, so mnemonics are offered; the key
    // keeps only the moves, and drops the label "start" this line defines.
    lsp_test::FeatureServer server;
    server.open("file:///w/a.s", "start mo");
    EXPECT_EQ(labels_of(server.completion("file:///w/a.s", 0, 8)),
              (std::vector<std::string>{"move", "movea", "movec", "movem", "movep", "moveq", "moves"}));
    // A surrogate pair split by the column: the cursor is before it.
    server.open("file:///w/b.s", "\tmov\U0001F600");
    // The tab and "mov" fill units 0 to 3 and the emoji units 4 and 5. Column 5 falls back to 4,
    // so the key is still "mov" and matches.
    EXPECT_TRUE(has_label(server.completion("file:///w/b.s", 0, 5), "move"));
}

// Symbols must be found in files that were only written, in a document that is only open, and
// through an include inside an include. An include that can't be found must not spoil the rest.
TEST(LspCompletion, SymbolsOfTheDocumentAndItsIncludes) {
    lsp_test::FeatureServer server;
    // These two files reach the server through `write` and are never opened; DEEP is two includes
    // away from the document being completed.
    server.write("/w/defs.s", "MAXLEN equ 80\n.inner\tnop\nshared:\n\tinclude \"deeper.s\"\n");
    server.write("/w/deeper.s", "DEEP equ 1\n");
    server.open("file:///w/opened.s", "OPENED equ 2\n");
    server.open("file:///w/a.s",
                "\tinclude \"defs.s\"\n\tinclude \"opened.s\"\n\tinclude \"missing.s\"\n"
                "first:\n.one\tnop\nsecond:\n.two\tnop\n\tbra .\nm\tmacro\n\tendm\nr0 equr d0\nfirst:\n");
    const lsp::Json items = server.completion("file:///w/a.s", 7, 5);
    const std::vector<std::string> labels = labels_of(items);
    for (const char* label : {"MAXLEN", "shared", "OPENED", "first", "second", ".two", "m", "r0", "DEEP"}) {
        EXPECT_TRUE(has_label(items, label)) << label;
    }
    // `.one` belongs to `first`, not to the label above the cursor, and `.inner` is local to an
    // included file.
    for (const char* label : {".one", ".inner"}) EXPECT_FALSE(has_label(items, label)) << label;
    // A label defined twice: one item, the first.
    EXPECT_EQ(std::ranges::count(labels, "first"), 1);

    // The edit is the same for every item: the empty word at the cursor.
    auto item = [&](std::string_view label) {
        // This is a copy, so erasing the edit below leaves `items` whole for later calls. The edit
        // is checked first and then removed, so the expected texts hold only what differs between
        // items.
        lsp::Json found = items[std::ranges::find(labels, label) - labels.begin()];
        EXPECT_EQ(found["textEdit"]["newText"], label);
        EXPECT_EQ(lsp_test::range_text(found["textEdit"]["range"]), "7:5-7:5");
        found.erase("textEdit");
        return lsp::compact_json_text(found);
    };
    EXPECT_EQ(item("MAXLEN"),
              R"({"detail":"= 80","documentation":{"kind":"markdown","value":"Equate defined at line 1:\n```m68k\nMAXLEN equ 80\n```"},"kind":21,"label":"MAXLEN"})");
    EXPECT_EQ(item(".two"),
              R"({"detail":"Local label","documentation":{"kind":"markdown","value":"Local label defined at line 7"},"kind":6,"label":".two"})");
    EXPECT_EQ(item("m"),
              R"x({"detail":"macro ()","documentation":{"kind":"markdown","value":"Macro definition:\n```m68k\nm\tmacro\n```"},"kind":15,"label":"m"})x");
    EXPECT_EQ(item("second"),
              R"({"detail":"Global label / subroutine","documentation":{"kind":"markdown","value":"Label defined at line 6:\n```m68k\nsecond:\n```"},"kind":3,"label":"second"})");
    EXPECT_EQ(item("r0"),
              R"({"detail":"EQUR d0","documentation":{"kind":"markdown","value":"Equate defined at line 11:\n```m68k\nr0 equr d0\n```"},"kind":21,"label":"r0"})");
    // A symbol beats a register of the same name, which sorts right after it.
    server.open("file:///w/c.s", "d0:\n");
    int d0_items = 0;
    for (const lsp::Json& found : server.completion("file:///w/c.s", 1, 0)) {
        if (found["label"] != "d0") continue;
        ++d0_items;
        EXPECT_EQ(found["detail"], "Global label / subroutine");
    }
    // The register of the same name must be dropped, not listed as a second item.
    EXPECT_EQ(d0_items, 1);

    // A document that was never opened and a line past the end both answer with an empty array,
    // not null.
    EXPECT_EQ(server.completion("file:///w/closed.s", 0, 0), lsp::Json::array());
    EXPECT_EQ(server.completion("file:///w/a.s", 99, 0), lsp::Json::array());
}

// Each item replaces the word typed so far, less a '#' or '$' before it: a
// client that filters by its own word (one ending at '.') still shows it.
TEST(LspCompletion, EveryItemOfAnAnswerEditsTheSameRange) {
    lsp_test::FeatureServer server;
    server.open("file:///w/a.s",
                "MAXLEN equ 80\n"             // 0
                "main:\n"                     // 1
                ".wait_vbl:\n"                // 2
                "        beq.s   .wa\n"       // 3
                "        move.w  #MAX\n"      // 4
                "        dc.l    #$\u00E9ma\n"  // 5
                "        move.w  \n"          // 6
                "\u00E9ma:\n");               // 7
    struct RangeCase {
        const char* name;
        std::uint32_t line;
        std::uint32_t character;
        // Written as start and end, each as line:character counted from zero.
        std::string range;
        std::string label;  // one item the answer holds
    };
    // Columns count UTF-16 units. In the hash and dollar case, '#' is at 16 and '$' at 17, so the
    // word starts at 18; the accented letter is one unit, though two bytes in UTF-8, which puts
    // the end at 21.
    const RangeCase cases[] = {
        {"a local label after its dot", 3, 19, "3:16-3:19", ".wait_vbl"},
        {"an immediate after its hash", 4, 20, "4:17-4:20", "MAXLEN"},
        {"the middle of a word: up to the cursor", 4, 18, "4:17-4:18", "MAXLEN"},
        {"hash and dollar go", 5, 21, "5:18-5:21", "\u00E9ma"},
        {"no word: an empty range at the cursor", 6, 16, "6:16-6:16", "move"},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const lsp::Json items = server.completion("file:///w/a.s", c.line, c.character);
        // Also guards the loop below, which would pass without checking anything if the answer
        // were empty.
        EXPECT_TRUE(has_label(items, c.label)) << items.dump();
        for (const lsp::Json& item : items) {
            EXPECT_EQ(lsp_test::range_text(item["textEdit"]["range"]), c.range);
            EXPECT_EQ(item["textEdit"]["newText"], item["label"]);
        }
    }
}

}  // namespace
