// The outline of a document and the line recognisers it is built from.

#include <gtest/gtest.h>

#include <string>

#include "asm/src/lsp/line_recognisers.hpp"
#include "asm/tests/lsp_test_support.hpp"

namespace {

namespace lsp = asm_tool::lsp;
using lsp_test::range_text;

// One symbol a line: "name|detail|kind|range|selection", children indented.
void outline_lines(const lsp::Json& symbols, const std::string& indent, std::string& out) {
    // Depth first: a symbol's line is followed at once by those of its children, so the text keeps
    // the order of the reply as well as its nesting.
    for (const lsp::Json& symbol : symbols) {
        // Name, kind and both ranges are read without a fallback, so a symbol has to carry them.
        // Only a missing detail is tolerated, and shows as "-".
        out += indent + symbol["name"].get<std::string>() + "|" +
               symbol.value("detail", std::string("-")) + "|" +
               std::to_string(symbol["kind"].get<int>()) + "|" + range_text(symbol["range"]) + "|" +
               range_text(symbol["selectionRange"]) + "\n";
        if (symbol.contains("children")) {
            // An empty list would add no line to the text, so comparing outlines could not reveal
            // it; it has to be checked here.
            EXPECT_FALSE(symbol["children"].empty()) << "an empty children list is left out";
            outline_lines(symbol["children"], indent + "  ", out);
        }
    }
}

std::string outline(const std::string& text) {
    // A new server for each text, so no document of an earlier case can affect the outline.
    lsp_test::FeatureServer server;
    server.open("file:///w/a.s", text);
    std::string out;
    outline_lines(server.symbols("file:///w/a.s"), "", out);
    return out;
}

// Lines and characters count from 0. A label's range runs to the end of the line before the next
// label or section, or to the end of the text; after a final newline that end is character 0 of
// the empty last line, as in 4:0.
TEST(LspSymbols, OutlinesOfSectionsLabelsEquatesAndMacros) {
    struct OutlineCase {
        const char* name;
        std::string text;
        // The kinds are the protocol's SymbolKind numbers: 2 module, 3 namespace, 6 method, 12
        // function, 13 variable, 14 constant.
        std::string outline;
    };
    const OutlineCase cases[] = {
        {"no section line: a flat list; equates before the label they follow",
         "start:\n.loop\tdbra d0,.loop\n\trts\nx EQU 5\nr0 equr d0\nother\tnop",
         "x|= 5|14|3:0-3:7|3:0-3:1\n"
         "r0|EQUR d0|13|4:0-4:10|4:0-4:2\n"
         "start|label|12|0:0-4:10|0:0-0:5\n"
         "  .loop|local label|13|1:0-1:5|1:0-1:5\n"
         "other|label|12|5:0-5:9|5:0-5:5\n"},
        {"a section after labels",
         "a:\tnop\nb:\tnop\n\tsection code\nc:\trts\n",
         "main|section|3|0:0-1:6|0:0-0:4\n"
         "  a|label|12|0:0-0:6|0:0-0:1\n"
         "  b|label|12|1:0-1:6|1:0-1:1\n"
         "section CODE|section|3|2:0-4:0|2:0-2:12\n"
         "  c|label|12|3:0-4:0|3:0-3:1\n"},
        {"a first section line drops the empty main section",
         "\tsection code,text\nstart:\tnop\n",
         "section CODE|section|3|0:0-2:0|0:0-0:12\n"
         "  start|label|12|1:0-2:0|1:0-1:5\n"},
        {"two section lines in a row keep the first, empty one; ORG is a module",
         "x:\tnop\n\tdata\n\ttext\n\torg $1000\n\tbss\n",
         "main|section|3|0:0-0:6|0:0-0:4\n"
         "  x|label|12|0:0-0:6|0:0-0:1\n"
         ".data|section|3|1:0-1:5|1:0-1:5\n"
         ".text|section|3|2:0-2:5|2:0-2:5\n"
         "ORG $1000|section|2|3:0-3:10|3:0-3:9\n"
         ".bss|section|3|4:0-5:0|4:0-4:4\n"},
        {"macros in both forms; the body gives nothing; ENDM column 4",
         "MACRO name a,b\nin1:\tnop\n\tENDM\nother macro a,b\n\tx equ 5\nendm\n",
         "name|macro (a,b)|6|0:0-2:4|0:6-0:10\n"
         "other|macro (a,b)|6|3:0-5:4|3:0-3:5\n"},
        {"a macro without parameters, never ended",
         "m2\tmacro\n\tnop\n",
         "m2|macro|6|0:0-2:4|0:0-0:2\n"},
        {"a stray ENDM and comment lines give nothing",
         "\tendm\n* x equ 1\n; y equ 2\n  * z equ 3\n", ""},
        {"local labels before any global label sit in the section",
         ".a:\tnop\n@@b\tnop\n", ".a|local label|13|0:0-0:2|0:0-0:2\n@@b|local label|13|1:0-1:3|1:0-1:3\n"},
    };
    for (const OutlineCase& c : cases) {
        // Names the case in a failure message, since all cases share the one comparison below.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outline(c.text), c.outline);
    }
}

TEST(LspSymbols, ALabelWithoutLocalsHasNoChildrenKey) {
    lsp_test::FeatureServer server;
    server.open("file:///w/a.s", "x EQU 5\nloop:\n");
    // Comparing the whole text also catches a key that should not be there, which checks of single
    // fields would miss. The range of "loop" ends at 2:0 because the text ends in a newline.
    EXPECT_EQ(lsp::compact_json_text(server.symbols("file:///w/a.s")),
              R"([{"detail":"= 5","kind":14,"name":"x","range":{"end":{"character":7,"line":0},)"
              R"("start":{"character":0,"line":0}},"selectionRange":{"end":{"character":1,"line":0},)"
              R"("start":{"character":0,"line":0}}},{"detail":"label","kind":12,"name":"loop","range":)"
              R"({"end":{"character":0,"line":2},"start":{"character":0,"line":1}},"selectionRange":)"
              R"({"end":{"character":4,"line":1},"start":{"character":0,"line":1}}}])");
    // A document that is not open.
    EXPECT_EQ(server.symbols("file:///w/none.s"), lsp::Json::array());
}

TEST(LspSymbols, MacroNamesAreSelectedAfterTheKeyword) {
    // The name is looked for after the keyword, so "m" is not found inside "macro".
    struct MacroSelectionCase {
        const char* line;
        // Where the name starts: in "macro  m  x" the keyword takes 5 characters and the spaces 2,
        // hence 7.
        int column;
    };
    const MacroSelectionCase cases[] = {{"macro m", 6}, {"MACRO m", 6}, {"macro  m  x", 7}};
    for (const MacroSelectionCase& c : cases) {
        SCOPED_TRACE(c.line);
        lsp_test::FeatureServer server;
        const std::string text = std::string("\tnop\n") + c.line + "\n\tnop\n\tendm\n\tm\n";
        server.open("file:///w/a.s", text);
        const lsp::Json symbols = server.symbols("file:///w/a.s");
        // Must hold before symbols[0] is read. The nops and the call itself give no symbol.
        ASSERT_EQ(symbols.size(), 1u);
        const int column = c.column;
        EXPECT_EQ(range_text(symbols[0]["selectionRange"]),
                  "1:" + std::to_string(column) + "-1:" + std::to_string(column + 1));
        // Going to the definition from the call must land on the same characters that the outline
        // selects.
        const lsp::Json found = server.definition("file:///w/a.s", 4, 1);
        EXPECT_EQ(range_text(found["range"]), range_text(symbols[0]["selectionRange"]));
    }
}

TEST(LspSymbols, LabelRecogniser) {
    struct LabelCase {
        const char* line;
        const char* label;  // nullptr: none
        // The defaults describe a global label at the start of the line, so only the other rows
        // spell out these two fields.
        bool local = false;
        std::uint32_t start = 0;
    };
    // Many rows come in pairs, because what follows the first word can decide: "even .endc"
    // defines "even" but "even .text" defines nothing, and "$xyz nop" is a label while "$10 nop"
    // is not. Lines such as "x: equ 5" and "x: macro" must be refused here, as they define an
    // equate or a macro.
    const LabelCase cases[] = {
        {"move", "move"},
        {"rts", nullptr},
        {"move.l d0,d1", nullptr},
        {"start move.l d0,d1", "start"},
        {"section code", nullptr},
        {"even .endc", "even"},
        {"even .text", nullptr},
        {"nop .endc", "nop"},
        {"move .endc", nullptr},
        {"$100", nullptr},
        {"a,b", nullptr},
        {"1$", "1$", true},
        {"x: equ 5", nullptr},
        {"x: macro", nullptr},
        {"x equ 5", nullptr},
        {"x equ", nullptr},
        {"  loop:  nop", "loop", false, 2},
        {"\t.loop", ".loop", true, 1},
        {".loop", ".loop", true},
        {"\t@@x\tnop", "@@x", true, 1},
        {"\t.text", nullptr},
        {".end", ".end", true},
        {"\t.end", ".end", true, 1},
        {"\t.move", nullptr},
        {"\t.a,b", nullptr},
        {"\tnop ; x: y", nullptr},
        {"cpu 68020", nullptr},
        {"cpu x", nullptr},
        {"cpu nop", "cpu"},
        {"cseg x", nullptr},
        {"text move", "text"},
        {"dc.b 1", nullptr},
        {"data dc.b 1", "data"},
        {"* comment: here", nullptr},
        {"", nullptr},
        {"$10 nop", nullptr},
        {"$xyz nop", "$xyz"},
        {"\u00E9t\u00E9: nop", "\u00E9t\u00E9"},
        // Words the assembler reads as instructions or directives, or not.
        {"bfextu d0{0:8},d1", nullptr},
        {"fmovem.x fp0-fp7,-(sp)", nullptr},
        {"cinva bc", nullptr},
        {"pflusha", nullptr},
        {"tpf", "tpf"},
        {"word", "word"},
        {"fail lab", "fail"},
        {"fail \"x\"", nullptr},
        {"echo", "echo"},
        {"foo d0", nullptr},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.line);
        const auto found = lsp::parse_label_definition(c.line, lsp::code_part(c.line));
        if (c.label == nullptr) {
            // The message is evaluated only when the check fails, that is when a label was found,
            // so reading the name there is valid.
            EXPECT_FALSE(found) << found->name;
            continue;
        }
        // Fatal, since the lines below read through the result; the remaining rows are then not
        // run.
        ASSERT_TRUE(found);
        EXPECT_EQ(found->name, c.label);
        EXPECT_EQ(found->is_local, c.local);
        EXPECT_EQ(found->start_character, c.start);
        // Counted in UTF-16 units and without the colon: "loop" at 2 ends at 6, and the accented
        // name ends at 3 although it takes five bytes in UTF-8.
        EXPECT_EQ(found->end_character, c.start + lsp::utf16_len(c.label));
    }
}

TEST(LspSymbols, EquateAndMacroRecognisers) {
    struct EquateCase {
        const char* code;
        const char* name;  // nullptr: none
        // Value equates show "=" and the value whichever keyword was used; EQUR and REG keep their
        // keyword, in upper case, and are variables rather than constants.
        const char* detail;
        std::uint32_t kind;
    };
    const EquateCase equates[] = {
        {"x EQU 5", "x", "= 5", 14},
        {"x: = 5", "x", "= 5", 14},
        {"x: equ 5", "x", "= 5", 14},
        {"r0 equr d0", "r0", "EQUR d0", 13},
        {"list reg d0-d3 / a0", "list", "REG d0-d3 / a0", 13},
        {"y .set 4*2", "y", "= 4*2", 14},
        {"f feQu 1.5", "f", "= 1.5", 14},
        {"x equ", nullptr, "", 0},
        {"x dc.w 5", nullptr, "", 0},
    };
    for (const EquateCase& c : equates) {
        SCOPED_TRACE(c.code);
        // The code stands in for the whole line too, and 2 is the line number, so "x EQU 5" must
        // yield the range 2:0-2:7.
        const auto found = lsp::parse_equate_definition(c.code, 2, c.code);
        if (c.name == nullptr) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->name, c.name);
        EXPECT_EQ(found->detail, c.detail);
        EXPECT_EQ(found->kind, c.kind);
        EXPECT_EQ(found->range, (lsp::Range{{2, 0}, {2, lsp::utf16_len(c.code)}}));
    }
    // Neither a dotted keyword nor a keyword without a name makes a macro header.
    EXPECT_FALSE(lsp::parse_macro_definition(".macro m", 0, ".macro m"));
    EXPECT_FALSE(lsp::parse_macro_definition("macro", 0, "macro"));
    // The parameters come from the code and keep their inner space; the trailing comment is
    // present only in the full line.
    const auto header = lsp::parse_macro_definition("m: MACRO a, b", 3, "m: MACRO a, b ; x");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->name, "m");
    EXPECT_EQ(header->params, "a, b");
    EXPECT_EQ(header->selection_range, (lsp::Range{{3, 0}, {3, 1}}));
}

}  // namespace
