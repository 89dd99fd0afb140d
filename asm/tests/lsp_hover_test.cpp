// Hover texts: registers, directives, numbers, labels, equates and the
// instruction cards.

#include <gtest/gtest.h>

#include <string>

#include "asm-core/src/driver/assemble_source.hpp"
#include "asm-core/src/source/dialect.hpp"
#include "asm/src/lsp/hover.hpp"
#include "asm/tests/lsp_test_support.hpp"

namespace {

namespace lsp = asm_tool::lsp;

// One text for all spellings: %d3 and D3 must give the same card, with the name in upper case.
constexpr std::string_view kD3Text =
    "`D3` — 32-bit Data Register (callee-saved in Atari ST / VBCC fastcall ABI).";

TEST(LspHover, WordsOfADocument) {
    const std::string uri = "file:///w/h.s";
    const std::string text =
        "SIZE equ 4\n"                            // 0
        "\tmove.l\t#$1F,d3\n"                     // 1
        "\tdc.l\t%1010,0,$FFFFFFFF\n"             // 2
        "\t.text\n"                               // 3
        "\tmove.l %d3,D3\n"                       // 4
        "\tmove.l isp,d3.l\n"                     // 5
        "\tmove.w size,d0\n"                      // 6
        "\tnop\n\tnop\n\tnop\n\tnop\n"            // 7-10
        "loop:\n"                                 // 11
        "\tbra LOOP\n"                            // 12
        "X equ +-9223372036854775808 ; low\n"     // 13
        "first:\n"                                // 14
        ".next\tnop\n"                            // 15
        "second:\n"                               // 16
        "\tbra .next\n"                           // 17
        "\tdc.b $, 0x\n"                          // 18
        "\tdc.w\tsp,ccr,equ,-16,65536 ; X\n"      // 19
        "\tbra\t.here\n"                          // 20
        ".here:\n"                                // 21
        "V equ 4*2\n";                            // 22
    lsp_test::FeatureServer server;
    server.open(uri, text);

    // The source word at 5:9 is isp, so this expects the supervisor stack pointer's text for
    // another spelling of the name.
    const std::string ssp = "`SSP` — Supervisor Stack Pointer.";
    struct HoverCase {
        std::uint32_t line;
        std::uint32_t character;
        std::string text;  // "null": no hover
    };
    // Symbols are found whatever their case, and the heading shows the spelling of the definition:
    // size finds SIZE and LOOP finds loop. Binary forms have at least eight digits, and a negative
    // value shows its 64-bit two's complement there but a signed hex form. V equ 4*2 gets no
    // number lines, as its value isn't a plain literal. Because d3.l is taken as one word, it is
    // no register. The local .next belongs to first:, so below second: it isn't found, whereas
    // .here is found ahead of its definition in the same scope.
    const HoverCase cases[] = {
        {1, 9, "### Numeric Literal `$1F`\n- **Decimal:** `31`\n- **Hex:** `$1F`\n- **Binary:** `%00011111`\n"},
        {2, 7, "### Numeric Literal `%1010`\n- **Decimal:** `10`\n- **Hex:** `$A`\n- **Binary:** `%00001010`\n"},
        {2, 12, "### Numeric Literal `0`\n- **Decimal:** `0`\n- **Hex:** `$0`\n- **Binary:** `%00000000`\n"},
        {2, 15, "### Numeric Literal `$FFFFFFFF`\n- **Decimal:** `4294967295`\n- **Hex:** `$FFFFFFFF`\n"
                "- **Binary:** `%" + std::string(32, '1') + "`\n"},
        {19, 24, "### Numeric Literal `65536`\n- **Decimal:** `65536`\n- **Hex:** `$10000`\n"
                 "- **Binary:** `%10000000000000000`\n"},
        {3, 2, "### Section Directive `.TEXT`\nSwitches the current active section to `TEXT`."},
        {4, 9, std::string(kD3Text)},
        {4, 13, std::string(kD3Text)},
        {4, 11, std::string(kD3Text)},  // just after "%d3", on the comma
        {5, 9, ssp},
        {5, 13, "null"},  // d3.l
        {6, 10, "### Equate `SIZE`\n```m68k\nSIZE equ 4\n```\n- **Decimal:** `4`\n- **Hex:** `$4`\n"
                "- **Binary:** `%00000100`\n"},
        {12, 6, "### Label `loop`\nDefined at line 12:\n```m68k\nloop:\n```\n"},
        {14, 0, "### Label `first`\nDefined at line 15:\n```m68k\nfirst:\n```\n"},
        {13, 0, "### Equate `X`\n```m68k\nX equ +-9223372036854775808 ; low\n```\n"
                "- **Decimal:** `-9223372036854775808`\n- **Hex:** `-$8000000000000000`\n"
                "- **Binary:** `%1" + std::string(63, '0') + "`\n"},
        {17, 6, "null"},  // .next of another scope
        {15, 1, "### Label `.next`\nDefined at line 16:\n```m68k\n.next\tnop\n```\n"},
        {20, 6, "### Label `.here`\nDefined at line 22:\n```m68k\n.here:\n```\n"},
        {18, 6, "null"},  // "$" alone
        {18, 9, "null"},  // "0x" alone
        {19, 6, "`A7` / `SP` — 32-bit Stack Pointer (USP in user mode, SSP in supervisor mode)."},
        {19, 10, "`CCR` — 8-bit Condition Code Register (`[ - - - X N Z V C ]`).\n\n- **X**: Extend\n"
                 "- **N**: Negative\n- **Z**: Zero\n- **V**: Overflow\n- **C**: Carry"},
        {19, 2, "### Directive `DC` (Define Constant)\nEmits constant bytes, words, or longwords into the "
                "current section."},
        {19, 14, "### Directive `EQU` (Equate)\nAssigns a permanent constant value to a symbol (`NAME EQU value`)."},
        {22, 0, "### Equate `V`\n```m68k\nV equ 4*2\n```\n"},
        {1, 0, "null"},    // the indentation
        {11, 9, "null"},   // past the end, after a colon
        {40, 0, "null"},   // no such line
    };
    for (const HoverCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.line) + ":" + std::to_string(c.character));
        // hover_text gives the word null for an empty answer, so one comparison serves the cases
        // with and without a hover.
        EXPECT_EQ(server.hover_text(uri, c.line, c.character), c.text);
    }
    // The range is the word's, in UTF-16 units.
    EXPECT_EQ(lsp_test::range_text(server.hover(uri, 4, 9)["range"]), "4:8-4:11");
    // A document that was never opened gives a null answer, not an error.
    EXPECT_EQ(server.hover("file:///w/closed.s", 0, 0), nullptr);
}

// Hover finds a symbol where a definition request does: the document, the
// files it includes, the other open documents.
TEST(LspHover, SymbolsOfIncludesAndOtherDocuments) {
    lsp_test::FeatureServer server;
    // The include is only written to the server's files and not opened, so its symbols have to be
    // read from there.
    server.write("/w/defs.s", "MAXLEN equ 80\nhelper: rts\npause   macro\n\tnop\n\tendm\n");
    const std::string uri = "file:///w/app.s";
    // The include names DEFS.S while the file is defs.s: the lookup has to ignore case, and the
    // label's card shows the file's real name. The line numbers behind the strings count from 0.
    server.open(uri,
                "\tinclude \"DEFS.S\"\n"   // 0
                "\tmove.w #MAXLEN,d0\n"   // 1
                "\tbsr helper\n"          // 2
                "\tpause\n"               // 3
                "wait    macro ; w\n"     // 4
                "\tendm\n"                // 5
                "\twait\n"                // 6
                "\tbsr far\n");           // 7
    server.open("file:///w/other.s", "\n\nfar:\tnop ; away\n");
    struct SymbolCase {
        const char* name;
        std::uint32_t line;
        std::uint32_t character;
        std::string text;
    };
    // Only the label cards name the file and line of the definition; equate and macro cards show
    // just the defining line, with its spacing and comment kept.
    const SymbolCase cases[] = {
        {"an equate of an unopened include", 1, 12,
         "### Equate `MAXLEN`\n```m68k\nMAXLEN equ 80\n```\n- **Decimal:** `80`\n- **Hex:** `$50`\n"
         "- **Binary:** `%01010000`\n"},
        {"a label of an include", 2, 7, "### Label `helper`\nDefined at line 2 of `defs.s`:\n```m68k\nhelper: rts\n```\n"},
        {"a macro of an include", 3, 2, "### Macro `pause`\n```m68k\npause   macro\n```\n"},
        {"a macro of the document", 6, 2, "### Macro `wait`\n```m68k\nwait    macro ; w\n```\n"},
        {"a label of another open document", 7, 6,
         "### Label `far`\nDefined at line 3 of `other.s`:\n```m68k\nfar:\tnop ; away\n```\n"},
    };
    for (const SymbolCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(server.hover_text(uri, c.line, c.character), c.text);
    }
    // An open include shows its editor text, saved or not.
    server.open("file:///w/defs.s", "MAXLEN equ $51 ; unsaved\n");
    // The file written earlier still says 80, so 81, which is $51, can come only from the editor's
    // text. app.s isn't reopened or changed in between, so the answer must not rest on what was
    // read for the first hover.
    EXPECT_EQ(server.hover_text(uri, 1, 12),
              "### Equate `MAXLEN`\n```m68k\nMAXLEN equ $51 ; unsaved\n```\n- **Decimal:** `81`\n"
              "- **Hex:** `$51`\n- **Binary:** `%01010001`\n");
}

TEST(LspHover, WordFinding) {
    // Start and end matter only where a word is expected; the cases without one leave them at 0.
    struct WordCase {
        std::string line;
        std::uint32_t character;
        std::string word;  // empty: none
        std::uint32_t start = 0;
        std::uint32_t end = 0;
    };
    // A cursor just behind a word still belongs to it, and one far past the end is treated as
    // standing at the end: column 99 finds d1. Indentation gives no word. Accented letters are
    // part of a word, while brackets and emoji end it.
    const WordCase cases[] = {
        {"        move.l d0,d1", 14, "move.l", 8, 14},
        {"        move.l d0,d1", 3, ""},
        {"        move.l d0,d1", 99, "d1", 18, 20},
        {"", 0, ""},
        {"\tnop", 4, "nop", 1, 4},
        // U+1F600 takes two units; a cursor splitting it anchors on it.
        {"a\U0001F600 x@y", 2, "a", 0, 1},
        {"\u00E9t\u00E9 x", 1, "\u00E9t\u00E9", 0, 3},
        {"\U0001F600ab", 2, "ab", 2, 4},
        {"(a0)+", 2, "a0", 1, 3},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.line + " @" + std::to_string(c.character));
        // The line text comes without its document, so line number 3 is arbitrary; it only has to
        // come back in both ends of the range.
        const auto found = lsp::word_at_position(c.line, 3, c.character);
        if (c.word.empty()) {
            // The streamed text is evaluated only when the check fails, and then a word was found,
            // so an empty result is not dereferenced.
            EXPECT_FALSE(found) << found->text;
            continue;
        }
        // The lines below read through the result, so the test has to stop here if there is none.
        ASSERT_TRUE(found);
        EXPECT_EQ(found->text, c.word);
        EXPECT_EQ(found->range, (lsp::Range{{3, c.start}, {3, c.end}}));
    }
}

TEST(LspHover, NumberLiterals) {
    struct NumberCase {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // One sign may stand before the base prefix, with spaces around it, and the digits may bring
    // another: %-11 is -3, and --1 negates -1 to 1. This is why the lowest value needs "+-": the
    // plus leaves -9223372036854775808 to be read as a whole, while a lone minus is taken off
    // first and leaves a number one above the maximum. Text left over after the digits, as in 12a
    // or %102, makes the whole literal invalid, as does a prefix without digits.
    const NumberCase cases[] = {
        {"$1F", 31},
        {" - $10 ", -16},
        {"0x10", 16},
        {"0B101", 5},
        {"%-11", -3},
        {"+-9223372036854775808", INT64_MIN},
        {"-9223372036854775808", std::nullopt},  // the negation overflows
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"12a", std::nullopt},
        {"%102", std::nullopt},
        {"", std::nullopt},
        {"--1", 1},  // the digits may carry a sign of their own
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lsp::parse_number_literal(c.text), c.value);
    }
    // Short values are padded to eight digits, and longer ones are not cut or filled up to a full
    // word: 300 is 256 + 32 + 8 + 4 and takes nine.
    EXPECT_EQ(lsp::binary_form(5), "00000101");
    EXPECT_EQ(lsp::binary_form(300), "100101100");
    EXPECT_EQ(lsp::binary_form(65536), "10000000000000000");
    // The magnitude of the lowest value, 2^63, has no positive signed 64-bit form, so a plain
    // negation before printing would overflow.
    EXPECT_EQ(lsp::hex_form(INT64_MIN), "-$8000000000000000");
}

// The one card compared from its first to its last character, which fixes the layout: title,
// description, cycle estimates, flag table and notes. The other instruction tests look only for
// the parts that differ.
constexpr std::string_view kClrCard =
    "### `CLR` — 68000 Instruction\nClear destination operand to zero\n\n"
    "**Estimated Base Cycles:** 68000: 4–8 cycles | 68020/030: 2–4 cycles | 68040/060: 1 cycle\n\n"
    "**Condition Code Register (CCR) Effects:**\n\n| X | N | Z | V | C |\n"
    "|:---:|:---:|:---:|:---:|:---:|\n| - | 0 | 1 | 0 | 0 |\n\n"
    "Z flag set to 1; N, V, C cleared to 0; X unchanged.\n";

// In a DSP56000 document the 680x0 cards would describe another machine:
// nop and a0 get none, while directives, numbers and symbols still answer.
TEST(LspHover, DspDocumentsSkipThe680x0Cards) {
    lsp_test::FeatureServer server;
    // The extension .asm56 marks the document as DSP56000 source. nop and a0 are valid words on
    // both machines, so they show whether the 680x0 tables were consulted.
    server.open("file:///w/d.asm56", "\tnop\n\tmove a0,x0\nsize\tequ\t$20\n\tmove #size,a\n");
    EXPECT_EQ(server.hover_text("file:///w/d.asm56", 0, 2), "null");
    EXPECT_EQ(server.hover_text("file:///w/d.asm56", 1, 7), "null");
    EXPECT_NE(server.hover_text("file:///w/d.asm56", 2, 6), "null");  // equ
    // The same words in a 680x0 document keep their cards.
    server.open("file:///w/s.s", "\tnop\n\tmove.l a0,d0\n");
    // The same server answers here, so the document decides which cards are shown and not anything
    // kept from the DSP document.
    EXPECT_TRUE(server.hover_text("file:///w/s.s", 0, 2).starts_with("### `NOP` — 68000 Instruction"));
    EXPECT_NE(server.hover_text("file:///w/s.s", 1, 9), "null");
}

TEST(LspHover, InstructionCardsWithEstimates) {
    lsp_test::FeatureServer server;
    // "frob" makes the assembly fail.
    server.open("file:///w/bad.s", "\tclr.w d0\n\tchk d1,d0\n\tmovea.l d0,a0\n\tshi d0\n\tbhs x\n\tfrob\n"
                                   "\tillegal\n");
    // The two equal lines are deliberate: for a word on such lines the card falls back to the
    // fixed estimate instead of a listing's cycles, even though this source assembles.
    server.open("file:///w/rts.s", "        rts\n        rts\n");
    EXPECT_EQ(server.hover_text("file:///w/bad.s", 0, 2), kClrCard);
    // The row reads X, N, Z, V, C: chk leaves X alone, sets N by its result and leaves the other
    // three undefined.
    EXPECT_NE(server.hover_text("file:///w/bad.s", 1, 2).find("\n| - | * | U | U | U |\n"), std::string::npos);
    // Two estimates are expected here, without a 68040/060 part, so a card must leave out a group
    // that has no figure. The blank line after them shows that nothing follows.
    const std::string movea = server.hover_text("file:///w/bad.s", 2, 2);
    EXPECT_TRUE(movea.starts_with("### `MOVEA` — 68000 Instruction\nLoad effective address into address register\n\n"
                                  "**Estimated Base Cycles:** 68000: 4–8 cycles | 68020/030: 2–4 cycles\n\n"))
        << movea;
    // shi and bhs are condition spellings without a card, and the answer is then null, not an
    // empty card.
    EXPECT_EQ(server.hover_text("file:///w/bad.s", 3, 2), "null");
    EXPECT_EQ(server.hover_text("file:///w/bad.s", 4, 2), "null");
    // This line stands below the one that fails to assemble, and its card must still appear.
    EXPECT_TRUE(server.hover_text("file:///w/bad.s", 6, 2).starts_with("### `ILLEGAL` — 68000 Instruction\n"));
    const std::string rts = server.hover_text("file:///w/rts.s", 1, 9);
    EXPECT_NE(rts.find("\n\n**Estimated Base Cycles:** 68000: 16 cycles | 68020/030: 10 cycles | 68040/060: "
                       "2–4 cycles\n\n**Condition"),
              std::string::npos)
        << rts;
}

// The listing the card reads, made the same way.
asm_core::ListingReport listing_of(const std::string& text) {
    // These options have to give the same listing as the server's own assembly; with another
    // dialect or processor list the cycles compared later would differ for reasons unrelated to
    // the hover.
    asm_core::AssembleOptions options = asm_core::default_assemble_options();
    options.dialect = asm_core::detect_dialect(text);
    // The order matters: cycles_per_cpu follows it, and the card's columns run from 68000 to 68060
    // in the same order.
    options.listing_cpus = {m68k::CpuKind::M68000, m68k::CpuKind::M68010, m68k::CpuKind::M68020,
                            m68k::CpuKind::M68030, m68k::CpuKind::M68040, m68k::CpuKind::M68060};
    options.want_listing = true;
    options.include_dirs.push_back("/w");
    // The file system is empty because the text is passed in directly and the fixture includes
    // nothing.
    fs::MemFs disk = fs::new_mem_fs();
    const auto assembled = asm_core::assemble_source(text, "/w/a.s", options, disk);
    EXPECT_TRUE(assembled && assembled->listing_report);
    // After a failure an empty report is returned, so nothing is dereferenced here; the caller's
    // lines.at() then throws, which ends that test as failed.
    return assembled && assembled->listing_report ? *assembled->listing_report : asm_core::ListingReport{};
}

TEST(LspHover, InstructionCardsFromTheListing) {
    // The four lines all differ, so each can be matched to its own listing row; equal lines would
    // bring the fixed estimate. The first is indented by eight spaces and the others by a tab,
    // hence the two hover columns, 9 and 2, in the loop.
    const std::string text = "        move.l d0,d1\n\tlsl.w\t#2,d0\n\tmove.w\t2(a1,d1.w),d3\n\tclr.w\td4\n";
    const asm_core::ListingReport report = listing_of(text);
    lsp_test::FeatureServer server;
    server.open("file:///w/a.s", text);
    bool saw_pairing = false;
    for (std::uint32_t line = 0; line < 4; ++line) {
        SCOPED_TRACE(line);
        const asm_core::ListingLine& row = report.lines.at(line);
        // The expected heading has six columns, so a row with fewer or more figures couldn't be
        // compared with it.
        ASSERT_EQ(row.cycles_per_cpu.size(), 6u);
        std::string table = "|";
        // The row is built from the listing, not from fixed numbers, so a change in the cycle
        // tables doesn't break this test as long as the card follows.
        for (const std::uint32_t cycles : row.cycles_per_cpu) table += " " + std::to_string(cycles) + " |";
        const std::string card = server.hover_text("file:///w/a.s", line, line == 0 ? 9 : 2);
        EXPECT_NE(card.find("**Cycle Cost by CPU Variant (assembled):**\n\n| 68000 | 68010 | 68020 | 68030 | "
                            "68040 | 68060 |\n|:---:|:---:|:---:|:---:|:---:|:---:|\n" + table + "\n\n"),
                  std::string::npos)
            << card;
        // A missing pairing and a saving of 0 count as the same: neither may show the note.
        const std::int32_t pairing = row.pairing.value_or(0);
        saw_pairing = saw_pairing || pairing != 0;
        // Both sides are truth values, so this fails when the note is missing and also when it
        // appears without a saving.
        EXPECT_EQ(card.find("bus-pairing saving") != std::string::npos, pairing != 0) << card;
        if (pairing != 0) {
            EXPECT_NE(card.find("\n\n*(68000 bus-pairing saving: " + std::to_string(pairing) +
                                " cycles)*\n\n**Condition"),
                      std::string::npos);
        }
    }
    // Without this check, a fixture that lost its pair would skip the test of the note's wording
    // unnoticed.
    EXPECT_TRUE(saw_pairing) << "the fixture should hold a pair";
    // The loop compares the card with the listing only, so both could be wrong together; this
    // fixes one known figure, 4 cycles for move.l d0,d1 on the 68000.
    EXPECT_EQ(report.lines.at(0).cycles_per_cpu.front(), 4u);
}

}  // namespace
