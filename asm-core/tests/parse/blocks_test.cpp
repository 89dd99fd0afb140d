/*
 * Feeds short sources with repeats, loops, conditionals and macro definitions to the parser and
 * compares the resulting statement tree, printed as text, and the diagnostics with expected ones.
 * Table-driven tests share one checking function, which parses each source under its own dialect.
 * Blocks still open at the end of the source are reported in a separate step after parsing, so
 * those tests use a second, fresh sink for that step. The last part runs a source with an include
 * through expansion and parsing in every dialect, and times the parser on large generated sources.
 */
#include "asm-core/src/parse/blocks.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/parse/frontend.hpp"
#include "asm-core/src/source/includes.hpp"
#include "fs/src/mem/mem_fs.hpp"
#include "fs/src/path.hpp"
#include "asm-core/tests/support/block_test_support.hpp"

namespace asm_core {
namespace {

using testing_support::block_list_text;
using testing_support::described;
using testing_support::DirectiveSetup;
using testing_support::parse_directives;
using testing_support::parse_keeping_parser;

// The defaulted members let a case name just what differs: without them it is a lenient Vasm parse
// that must give no diagnostics at all, since an empty list is compared like any other.
struct BlockShapeCase {
    std::string_view source;
    std::string statements;
    std::vector<std::string> diagnostics = {};
    Dialect dialect = Dialect::Vasm;
    bool strict = false;
};

void check_block_shapes(std::span<const BlockShapeCase> cases) {
    for (const BlockShapeCase& c : cases) {
        SCOPED_TRACE(c.source);
        auto parsed = parse_directives(std::string(c.source),
                                       DirectiveSetup{.dialect = c.dialect, .strict = c.strict});
        EXPECT_EQ(block_list_text(parsed->statements()), c.statements);
        EXPECT_EQ(described(parsed->sink), c.diagnostics);
    }
}

TEST(RepeatBlocks, BodiesAndTheirEnds) {
    // Braces in the expected text show which statements ended up inside a block; what follows a
    // semicolon outside them shows that the block closed in time. Macro-style parameters are not
    // replaced while parsing: '\c' in the IRPC body still yields the codes 92 and 99, the
    // backslash and the c. For UNTIL a,b the last operand becomes the count. In Devpac3 REPEAT
    // opens no block, so the nop stays at the top level, whereas the IRP and REPT warnings of
    // older Devpac dialects still leave a block behind.
    const BlockShapeCase cases[] = {
        {" REPT 3\n nop\n ENDR\n rts\n", "Repeat 3 {nop}; rts"},
        {" REPT 3\n nop\n .endr\n rts\n", "Repeat 3 {nop}; rts"},
        {" REPT 3\n nop\n EndM\n rts\n", "Repeat 3 {nop}; rts"},
        {" REPT 2\n REPT 3\n nop\n ENDR\n rts\n ENDR\n", "Repeat 2 {Repeat 3 {nop}; rts}"},
        // Lines that give no statement stay inside the body.
        {" REPT 4\n LIST\n nop\n ENDR\n rts\n", "Repeat 4 {nop}; rts"},
        {" REPT 4\n TTL heading\n nop\n ENDR\n", "Repeat 4 {nop}"},
        {" REPT 4\n----\n nop\n ENDR\n",
         "Repeat 4 {nop}",
         {"warning parser-heuristic: decorative separator line ('----...') treated as comment"}},
        {" .rep 2\n nop\n .endr\n", "Repeat 2 {nop}"},
        {" REPEAT\n nop\n UNTILEQ d0\n rts\n", "Repeat d0 {nop}; rts"},
        {" REPEAT\n nop\n UNTIL a,b\n", "Repeat b {nop}"},
        {" IRP r,d0,d1\n clr.l \\r\n ENDR\n", "Irp r [d0,d1] {clr Abs(0)}"},
        {" IRPC c,abc\n dc.b '\\c'\n ENDR\n", "Irpc c [abc] {DataConstants.b[92,99]}"},
        {" REPEAT\n nop\n UNTIL d0\n", "nop; UNTIL D0", {"error syntax-error: instruction not recognised"},
         Dialect::Devpac3},
        {" IRP r,d0\n ENDR\n", "Irp r [d0] {}",
         {"warning directive-ignored: IRP requires GenST3 (--dialect=devpac3)"}, Dialect::Devpac2},
        {" REPT 2\n ENDR\n", "Repeat 2 {}",
         {"warning directive-ignored: REPT is not in GenST v1 (Devpac ST v1)"}, Dialect::Devpac1},
    };
    check_block_shapes(cases);
}

TEST(RepeatBlocks, GenpcBraceForms) {
    // The brace may stand on the line of the keyword or on the next one, and so may UNTIL after
    // the closing brace. A REPEAT without count or UNTIL is dropped with its body, so one nop
    // remains of two. A WHILE without a brace is kept with an empty body, and the nop behind it
    // becomes a statement of its own.
    const BlockShapeCase cases[] = {
        {"\twhile x\n\t{\n\tnop\n\tnop\n\t}\n", "While x {nop; nop}", {}, Dialect::Genpc},
        {"\trepeat {\n\tnop\n\t} until d0\n", "RepeatUntil d0 {nop}", {}, Dialect::Genpc},
        {"\trepeat\n\t{\n\tnop\n\t}\n\tuntil d0\n", "RepeatUntil d0 {nop}", {}, Dialect::Genpc},
        {"\trepeat 4 {\n\tnop\n\t}\n", "Repeat 4 {nop}", {}, Dialect::Genpc},
        {"\trpt 2 {\n\tnop\n\t}\n", "Repeat 2 {nop}", {}, Dialect::Genpc},
        {"\trepeat {\n\tnop\n\t}\n\tnop\n", "nop",
         {"error syntax-error: UNTIL expected after REPEAT { \u2026 }"}, Dialect::Genpc},
        {"\twhile x\n\tnop\n", "While x {}; nop", {"error syntax-error: '{' expected"},
         Dialect::Genpc},
    };
    check_block_shapes(cases);
}

TEST(RepeatBlocks, UnclosedBraceBodyAtTheEndToken) {
    auto parsed = parse_directives("\twhile x\n\t{\n\tnop\n", DirectiveSetup{.dialect = Dialect::Genpc});
    EXPECT_FALSE(parsed->parsed.completed);
    ASSERT_EQ(parsed->sink.records.size(), 1u);
    EXPECT_EQ(parsed->sink.records[0].message, "unclosed brace block \u2014 '}' expected");
    // The error is placed at the end of the text, where the closing brace was still expected, and
    // not at the opening brace.
    EXPECT_EQ(parsed->sink.records[0].start, parsed->text.size());
    // Brace blocks keep their own message: nothing more to report.
    Diagnostics sink = default_diagnostics();
    report_unterminated_blocks(parsed->parsed, "t.s", sink);
    EXPECT_TRUE(sink.records.empty());
}

struct UnterminatedCase {
    std::string_view source;
    std::string message;
};

TEST(RepeatBlocks, UnterminatedLineBlocksAreReportedAtTheirOpening) {
    const UnterminatedCase cases[] = {
        {" nop\nloop: REPT 2\n nop\n", "unterminated repeat block (missing ENDR)"},
        {" nop\nloop: REPEAT\n nop\n", "unterminated REPEAT block (missing UNTIL)"},
        {" nop\nloop: MACRO\n nop\n", "unterminated macro definition (missing ENDM)"},
        {" nop\nloop: IRP r,d0\n nop\n", "unterminated repeat block (missing ENDR)"},
    };
    for (const UnterminatedCase& c : cases) {
        SCOPED_TRACE(c.source);
        // The parse itself just leaves completed false; the message comes from the call below,
        // which needs the parse result to find the blocks still open.
        auto parsed = parse_directives(std::string(c.source));
        EXPECT_FALSE(parsed->parsed.completed);
        Diagnostics sink = default_diagnostics();
        report_unterminated_blocks(parsed->parsed, "t.s", sink);
        ASSERT_EQ(sink.records.size(), 1u);
        EXPECT_EQ(sink.records[0].message, c.message);
        // The first line, a blank, nop and a newline, takes bytes 0 to 4. Offset 5 is therefore
        // the l of loop, so the position includes the label and does not start at the keyword.
        EXPECT_EQ(sink.records[0].start, 5u);  // the opening line
    }
    // The statements read so far are kept; inner and outer blocks are
    // both reported, in source order.
    auto nested = parse_directives(" IF 1\n REPT 2\n nop\n");
    EXPECT_EQ(block_list_text(nested->statements()), "If Ne(1) {Repeat 2 {nop}}");
    Diagnostics sink = default_diagnostics();
    report_unterminated_blocks(nested->parsed, "t.s", sink);
    EXPECT_EQ(described(sink),
              (std::vector<std::string>{
                  "error syntax-error: unterminated conditional block (missing ENDC)",
                  "error syntax-error: unterminated repeat block (missing ENDR)"}));
}

// Nesting of 300 levels goes past the limit of 256 and has to end in a diagnostic rather than in
// exhausted stack. Just the first message is compared, because the ENDR lines left over after the
// refusal may cause others.
TEST(RepeatBlocks, HostileNestingIsRefused) {
    std::string repeats;
    for (int i = 0; i < 300; ++i) {
        repeats += " REPT 1\n";
    }
    repeats += " nop\n";
    for (int i = 0; i < 300; ++i) {
        repeats += " ENDR\n";
    }
    auto nested = parse_directives(repeats);
    ASSERT_FALSE(nested->sink.records.empty());
    EXPECT_EQ(described(nested->sink).front(),
              "error syntax-error: block nesting too deep (limit 256)");

    // IIF takes the rest of its line as its body, so a chain of prefixes nests without any line
    // blocks. It has to come under the same limit as REPT.
    std::string prefixes;
    for (int i = 0; i < 300; ++i) {
        prefixes += " IIF 1";
    }
    auto line = parse_directives(prefixes + " nop\n");
    ASSERT_FALSE(line->sink.records.empty());
    EXPECT_EQ(described(line->sink).front(),
              "error syntax-error: block nesting too deep (limit 256)");
}

TEST(MacroDefinitions, Parameters) {
    // The expected text shows the parameter list as it is stored: c= keeps an empty default and so
    // differs from a plain a, surrounding brackets vanish, and a numbered parameter such as \1 is
    // left out. The name may stand before MACRO or after it. Where strict Alcyon refuses the
    // definition, no body is opened, so its ENDM is then reported as a stray one.
    const BlockShapeCase cases[] = {
        {"m MACRO a,b=1,c=\n nop\n ENDM\n", "Macro m(a,b=1,c=) {nop}"},
        {"m MACRO x:req=5\n ENDM\n", "Macro m(x=5) {}"},
        {"m MACRO [a,b]\n ENDM\n", "Macro m(a,b) {}"},
        {"m MACRO a,\\1\n ENDM\n", "Macro m(a) {}"},
        {" MACRO m2 a\n ENDM\n", "Macro m2(a) {}"},
        {" ENDM\n", "", {"warning parser-heuristic: ENDM outside macro definition"}},
        {"m MACRO\n ENDM\n", "",
         {"error parser-heuristic: this dialect does not support macros (DR AS68 / Alcyon)",
          "warning parser-heuristic: ENDM outside macro definition"},
         Dialect::Alcyon, true},
    };
    check_block_shapes(cases);
}

TEST(MacroDefinitions, NamesBecomeKnown) {
    // The parser is kept alive because its set of known names is examined after the parse. Names
    // are stored in upper case, hence M for m.
    auto kept = parse_keeping_parser("m MACRO\n nop\n ENDM\n");
    EXPECT_TRUE(known_macro_set(kept.parser()).contains("M"));

    // In Gas a known macro alone at column one is a call, not a label.
    auto gas = parse_directives("m: .macro\n nop\n .endm\nm\n", DirectiveSetup{.dialect = Dialect::Gas});
    // The definition is one statement and the call the other; read as a label, the last line would
    // not have the Instruction kind.
    ASSERT_EQ(gas->statements().size(), 2u);
    EXPECT_EQ(gas->statements()[1].kind(), StatementKind::Instruction);

    // Inside another macro's body only a few names are certain at once.
    auto inner = parse_keeping_parser("outer MACRO\nxdef MACRO\n ENDM\nfoo MACRO\n ENDM\n ENDM\n");
    Parser& parser = inner.parser();
    EXPECT_TRUE(known_macro_set(parser).contains("XDEF"));
    EXPECT_TRUE(parser.maybe_defined_macros.contains("XDEF"));
    EXPECT_FALSE(known_macro_set(parser).contains("FOO"));
    EXPECT_TRUE(parser.maybe_defined_macros.contains("FOO"));
}

} // namespace
} // namespace asm_core

namespace asm_core {
namespace {

// Returns void because the ASSERT macros leave the function with a plain return. A failed
// assertion therefore ends just this helper, and the calling test goes on.
void put_file(::fs::MemFs& files, const std::string& path, std::string_view text) {
    if (auto parent = ::fs::parent_path(path)) {
        ASSERT_TRUE(files.create_dir_all(*parent).has_value());
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    ASSERT_TRUE(files.write_file(path, {bytes, text.size()}).has_value());
}

TEST(BlockSources, ExpandedTreeParsesInEveryDialect) {
    ::fs::MemFs files = ::fs::new_mem_fs();
    // The include in the main source is relative, so this file has to lie below the directory of
    // /src/main.s, the path given to the expansion.
    put_file(files, "/src/inc/macros.i",
             "save MACRO\n movem.l d0-d7,-(sp)\n ENDM\n"
             "clear MACRO reg\n IFNB \\reg\n moveq #0,\\reg\n ENDC\n ENDM\n");
    const std::string main =
        " include \"inc/macros.i\"\n"
        "count equ 3\n"
        "start:\n save\n"
        " IF count>2\n REPT count\n nop\n ENDR\n ELSE\n rts\n ENDC\n"
        " IFD start\n clear d0\n ENDC\n"
        " IRP r,d1,d2\n clr.l \\r\n ENDR\n"
        "done: rts\n";
    put_file(files, "/src/main.s", main);
    // The cast relies on the dialect values running from 0 to dialect_count - 1 without gaps. Each
    // round has its own sink, so a record can be traced to the dialect named in the trace.
    for (std::size_t id = 0; id < dialect_count; ++id) {
        const auto dialect = static_cast<Dialect>(id);
        SCOPED_TRACE(static_cast<int>(id));
        Diagnostics sink = default_diagnostics();
        const IncludeExpansion expanded = expand_includes(
            files, main, "/src/main.s", {}, {}, dialect_directive_profile(dialect), sink);
        AssembleOptions assemble;
        assemble.dialect = dialect;
        ParsedStatements parsed = parse_source_text(dialect, dialect_profile_for_options(assemble),
                                                    expanded.text, "/src/main.s", nullptr,
                                                    std::nullopt, sink);
        report_unterminated_blocks(parsed, "/src/main.s", sink);
        // Dialects read this source differently, so there is a lower bound instead of an exact
        // tree, and ordinary warnings and errors are accepted. What must not occur is a record of
        // the Internal category.
        EXPECT_GE(parsed.statements.size(), 6u);
        for (const Diagnostic& record : sink.records) {
            EXPECT_NE(record.category, WarningCategory::Internal) << record.message;
        }
    }
}

// A source of `chunks` ten-line pieces: a label, a conditional holding a
// repeat and a nested conditional, and a macro definition every thousand
// pieces. The conditionals are decided at parse time, or all undecided.
std::string block_heavy_source(std::size_t chunks, bool undecided) {
    std::string text;
    // The fixed part of a piece takes 57 bytes; with five-digit numbers the label and the IFD line
    // add 14 each, 85 together. 120 per piece thus leaves room for the rare macros and the last
    // line without growing the string.
    text.reserve(chunks * 120);
    for (std::size_t i = 0; i < chunks; ++i) {
        const std::string n = std::to_string(i);
        text += "lab" + n + ": nop\n";
        // The label was defined on the line before, so IFD can be answered at once. The name later
        // is defined on the very last line, so no IF that uses it can be decided when it is
        // reached.
        text += undecided ? " IF later\n" : " IFD lab" + n + "\n";
        text += " REPT 2\n move.l d0,d1\n ENDR\n ELSE\n IF 1\n nop\n ENDC\n ENDC\n";
        if (i % 1000 == 0) {
            text += "m" + n + " MACRO\n nop\n ENDM\n";
        }
    }
    text += "later equ 1\n";
    return text;
}

// The DISABLED_ prefix makes GoogleTest skip this unless disabled tests are asked for. Times are
// printed and not checked; doubling the size twice shows whether the time grows in proportion.
TEST(BlockSources, DISABLED_MillionLineBenchmark) {
    for (const bool undecided : {false, true}) {
        for (const std::size_t chunks : {25'000u, 50'000u, 100'000u}) {
            const std::string text = block_heavy_source(chunks, undecided);
            Diagnostics sink = default_diagnostics();
            // The clock starts after the source has been built, so the time covers parsing alone.
            // The largest size has 100,000 pieces of ten lines; the printed line count leaves out
            // the few macro lines and the final equate.
            const auto begin = std::chrono::steady_clock::now();
            ParsedStatements parsed = parse_dialect_text(Dialect::Vasm, text, "big.s", sink);
            const auto end = std::chrono::steady_clock::now();
            std::printf("%s conditionals: %zu lines, %zu statements in %.1f ms\n",
                        undecided ? "undecided" : "decided", chunks * 10,
                        parsed.statements.size(),
                        std::chrono::duration<double, std::milli>(end - begin).count());
            EXPECT_TRUE(parsed.completed);
        }
    }
}

} // namespace
} // namespace asm_core
