// The server's own line checks: registers the 68000 lacks and immediates
// too large for their size.

#include <gtest/gtest.h>

#include <string>

#include "asm/src/lsp/dispatcher.hpp"
#include "asm/src/lsp/extra_checks.hpp"
#include "asm/tests/lsp_test_support.hpp"

namespace {

namespace lsp = asm_tool::lsp;

// "line:start-end code message" per warning.
std::vector<std::string> checks_of(const std::string& text) {
    // The checks run directly on a document, without a server. What holds for each finding, its
    // severity, its source and a range within one line, is tested here, so the strings can leave
    // it out and the tables stay short.
    std::vector<std::string> out;
    for (const lsp::Diagnostic& found : lsp::run_extra_line_checks(lsp::Document("file:///w/a.s", 1, text))) {
        EXPECT_EQ(found.severity, lsp::kSeverityWarning);
        EXPECT_EQ(found.source, "ri-dez-iru");
        EXPECT_EQ(found.range.start.line, found.range.end.line);
        // Lines and columns are counted from 0 and the end is exclusive: d8 after "\tmove.l "
        // gives "0:8-10". A finding without a code would show as two spaces in a row and match no
        // expected string.
        out.push_back(std::to_string(found.range.start.line) + ":" + std::to_string(found.range.start.character) +
                      "-" + std::to_string(found.range.end.character) + " " + found.code.value_or("") + " " +
                      found.message);
    }
    return out;
}

// The name goes into the message twice, spelled as in the source: D9 stays in upper case in both
// places.
std::string register_warning(std::string_view at, std::string_view name) {
    return std::string(at) + " invalid-register '" + std::string(name) +
           "' is not a valid 68000 register (d0-d7, a0-a7). It is treated as an external memory address; "
           "if this is an external label, declare it with 'xref " + std::string(name) + "'.";
}

// The value and its hex form are passed as text and not computed, so the tables show the expected
// notation: -129 is "-$81", with the sign before the dollar.
std::string byte_warning(std::string_view at, std::string_view value, std::string_view hex) {
    return std::string(at) + " immediate-overflow Immediate value " + std::string(value) + " (" +
           std::string(hex) + ") exceeds 8-bit range (-128..255) for byte operation.";
}

TEST(LspExtraChecks, RegistersThe68000Lacks) {
    struct RegisterCase {
        std::string text;
        std::vector<std::string> warnings;
    };
    // The lists are compared in order, and on one line that isn't column order: in "\tmove.l
    // A8,d9" the d9 comes before the A8 to its left. Longer names such as d80 or _d8, prefixed
    // ones such as $d8, and words within quotes or comments give nothing. In the last case the
    // accented letter joins d8 into a longer name while the emoji doesn't, and columns are UTF-16
    // units: letter 0, d8 1-3, space 3, emoji 4-6, d8 6-8.
    const RegisterCase cases[] = {
        {"        move.l d8,d0", {register_warning("0:15-17", "d8")}},
        {"\tmove.l D9,d0", {register_warning("0:8-10", "D9")}},
        {"\tmove.l (d8),d0\n\tmove.l d8.w,d0\n\tdc.w d8, 1",
         {register_warning("0:9-11", "d8"), register_warning("1:8-10", "d8"), register_warning("2:6-8", "d8")}},
        {"\tmove.l a8,a8", {register_warning("0:8-10", "a8"), register_warning("0:11-13", "a8")}},
        {"\tmove.l d8,a9\n\tmove.l A8,d9",
         {register_warning("0:8-10", "d8"), register_warning("0:11-13", "a9"), register_warning("1:11-13", "d9"),
          register_warning("1:8-10", "A8")}},
        {"\tdc.l d80,xd8,_d8,d8_,.d8,$d8,@d8,'d8',\"d8\",d8'", {}},
        {"\tdc.b 'a d8 b'", {}},
        {"\tdc.b 'a',d8,\"b\",d9,'c d8'", {register_warning("0:10-12", "d8"), register_warning("0:17-19", "d9")}},
        {"\tmove.l d8,d0 ; d9\n* d8\nlabel: ; a8", {register_warning("0:8-10", "d8")}},
        {"\u00E9d8 \U0001F600d8", {register_warning("0:6-8", "d8")}},
    };
    for (const RegisterCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(checks_of(c.text), c.warnings);
    }
    // A name the document defines or declares is left alone in every case.
    for (const char* definition : {"d8 equ 5", "d8: dc.w 0", "\txref d8", "\t.globl x,d8:", "\tXDEF D8",
                                   "macro d8", "d8 macro", "d8\tds.l 1", "D8 = 1"}) {
        SCOPED_TRACE(definition);
        // The definition stands on the line after the use, so the names must be gathered from the
        // whole document before a register is reported. The use is written as both d8 and D8,
        // since the match ignores case.
        EXPECT_EQ(checks_of(std::string("\tmove.l d8,D8\n") + definition), std::vector<std::string>{});
    }
}

TEST(LspExtraChecks, ImmediatesTooLargeForTheirSize) {
    // The range starts at the # sign: after the tab, "move.w" and two spaces it stands in column
    // 9, and "#65536" ends before column 15.
    const std::string word_65536 = "0:9-15 immediate-overflow Immediate value 65536 ($10000) exceeds 16-bit range "
                                 "(-32768..65535) for word operation.";
    struct ImmediateCase {
        std::string text;
        std::vector<std::string> warnings;
    };
    // A byte may be read as signed or unsigned, so -128 and 255 both pass while -129 and 300
    // don't; 300 is 1*256 + 2*16 + 12, hence $12C. Long operations and moveq get no warning, and a
    // symbol such as #x is passed over. The lowest 64-bit value is there because its magnitude
    // doesn't fit a signed 64-bit integer; its plus sign counts in the range, 8-30, but is not in
    // the message. Where a line has both kinds of finding, the register comes first.
    const ImmediateCase cases[] = {
        {"\tmove.b #300,d0", {byte_warning("0:8-12", "300", "$12C")}},
        {"\tmove.b #-129,d0", {byte_warning("0:8-13", "-129", "-$81")}},
        {"\tmove.b #255,d0\n\tmove.b #-128,d0\n\tcmp.b #$FF,d0", {}},
        {"\tmove.w  #65536,d0", {word_65536}},
        {"\tmove.w #-32768,d0\n\tmove.l #99999999,d0\n\tmoveq #300,d0", {}},
        {"move.b #300,d0", {}},  // column 1: a label and the word "#300,d0"
        {"x: move.b #300,d0", {byte_warning("0:10-14", "300", "$12C")}},
        {"x:", {}},
        {"\tmove.b #+-9223372036854775808,d0",
         {byte_warning("0:8-30", "-9223372036854775808", "-$8000000000000000")}},
        {"\tmove.b d8,#300", {register_warning("0:8-10", "d8"), byte_warning("0:11-15", "300", "$12C")}},
        {"\tmove.b #1,#300,#-200", {byte_warning("0:11-15", "300", "$12C"), byte_warning("0:16-21", "-200", "-$C8")}},
        {"\tmove.b #x,d0\n\tmove.b #300 ; big", {byte_warning("1:8-12", "300", "$12C")}},
        // The same text twice is two places.
        {"\tmove.b #300,#300", {byte_warning("0:8-12", "300", "$12C"), byte_warning("0:13-17", "300", "$12C")}},
    };
    for (const ImmediateCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(checks_of(c.text), c.warnings);
    }
}

// However many findings a document holds, the list stops at the assembler's
// limit, and one long line is walked once (its columns still exact).
TEST(LspExtraChecks, WarningsStopAtTheLimit) {
    std::string one_line = "\tdc.l d8";
    // Finding number i, from 0, starts at column 6 + 3*i, since each further one adds ",d8". The
    // last one kept is number 1999, so it starts at 6 + 5997 = 6003.
    for (int i = 1; i < 50000; ++i) one_line += ",d8";
    std::string many_lines;
    for (int i = 0; i < 10000; ++i) many_lines += "\tdc.l d8\n";
    std::string mixed = "\tmove.b #300";
    for (int i = 1; i < 1500; ++i) mixed += ",#300";
    mixed += "\n\tmove.w d9";
    for (int i = 1; i < 1500; ++i) mixed += ",d9";
    struct LimitCase {
        const char* name;
        // A reference, so the large texts aren't copied; they are locals declared before the table
        // and outlive it.
        const std::string& text;
        std::string first;
        std::string last;
    };
    const LimitCase cases[] = {
        {"50,000 on one line", one_line, register_warning("0:6-8", "d8"), register_warning("0:6003-6005", "d8")},
        {"10,000 lines of one", many_lines, register_warning("0:6-8", "d8"), register_warning("1999:6-8", "d8")},
        {"two kinds", mixed, byte_warning("0:8-12", "300", "$12C"), register_warning("1:1505-1507", "d9")},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> found = checks_of(c.text);
        // This must be an ASSERT: front() and back() below are undefined on an empty list.
        ASSERT_EQ(found.size(), 2000u);
        EXPECT_EQ(found.front(), c.first);
        EXPECT_EQ(found.back(), c.last);
    }
}

TEST(LspExtraChecks, WarningsComeFirstInThePublicationOf680x0DocumentsOnly) {
    lsp_test::FeatureServer server;
    // The document has one finding of each source: d8 for the line checks and frob for the
    // assembler, so the order of the merged list can be seen.
    const lsp::MessageOutput out = lsp::handle_message(
        server.server, lsp_test::did_open("file:///w/a.s", "        move.l d8,d0\n\tfrob\n"));
    ASSERT_EQ(out.notifications.size(), 1u);
    const lsp::Json& list = (*out.notifications[0].params)["diagnostics"];
    // At least two entries are needed; with only one, the loop over the rest would check nothing.
    ASSERT_GE(list.size(), 2u);
    // The whole object is compared as text, so a missing, extra or renamed field fails too.
    // Severity 2 is the protocol's number for a warning.
    EXPECT_EQ(lsp::compact_json_text(list[0]),
              R"({"code":"invalid-register","message":"'d8' is not a valid 68000 register (d0-d7, a0-a7). It is )"
              R"(treated as an external memory address; if this is an external label, declare it with 'xref d8'.",)"
              R"("range":{"end":{"character":17,"line":0},"start":{"character":15,"line":0}},"severity":2,)"
              R"("source":"ri-dez-iru"})");
    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_EQ(list[i]["source"], "re-rov");

    // Both lines would give findings in a 680x0 source, d8 and a8 as registers. The .asm56
    // document goes to the same server, so the choice is made per document and not per session.
    const lsp::MessageOutput dsp = lsp::handle_message(
        server.server, lsp_test::did_open("file:///w/d.asm56", "\tmove x:(r0),d8\n\tmove #300,a8\n"));
    ASSERT_EQ(dsp.notifications.size(), 1u);
    // The list may hold the assembler's own findings or be empty; only the source of the line
    // checks is ruled out.
    for (const lsp::Json& found : (*dsp.notifications[0].params)["diagnostics"]) {
        EXPECT_NE(found["source"], "ri-dez-iru");
    }
}

}  // namespace
