/*
 * Feeds short pieces of assembler source to the parser and checks the statements, diagnostics and
 * parser state that come out. Most tests are tables: check_directive_cases parses a case in its
 * dialect, turns the statements into text and compares that text and the diagnostics with the
 * expected ones. The tests that need more than text read statement bodies, the definition table or
 * known macros directly. The DirectiveEffects tests at the end mostly lex a text themselves, set
 * parser fields, and step with parse_statement to see which state a line changes.
 */
#include "asm-core/src/parse/directives.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/tests/support/directive_test_support.hpp"

namespace asm_core {
namespace {

using testing_support::described;
using testing_support::describe_statements;
using testing_support::DirectiveCase;
using testing_support::parse_directives;

// Uses EXPECT checks rather than ASSERT, so one failing row does not hide the rows after it. The
// trace names the source and the dialect number, because the same source text may appear in
// several rows with different dialects.
void check_directive_cases(std::span<const DirectiveCase> cases) {
    for (const DirectiveCase& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " in dialect " + std::to_string(static_cast<int>(c.dialect)));
        auto source = parse_directives(std::string(c.source), {.dialect = c.dialect});
        EXPECT_EQ(describe_statements(source->statements()), c.statements);
        // The whole list is compared, so a row that gives no diagnostics also requires that the
        // line produces no warning or error.
        EXPECT_EQ(described(source->sink), c.diagnostics);
    }
}

// The operation word's tables decide before any directive result is built
// whether a line can be a directive: a word that names no directive and no
// block still defines itself when a definition word follows it, and the
// same spelling on the next line reads the facts kept from the first.
TEST(DirectiveTable, OperationWordRouting) {
    // Rows with two lines use the same operation word twice to cover the second lookup. The
    // expected text joins statements with "; " and puts the body of a block in braces, as in the
    // rept row.
    const DirectiveCase cases[] = {
        {" move equ 5\n move equ 6", "Equate move=5; Equate move=6"},
        {" move.w d0,d1\n move.w d1,d0", "Instruction move.w D0 D1; Instruction move.w D1 D0"},
        {" nop set 3", "Assign nop=3"},
        {" rept 2\n nop\n endr", "Repeat 2 {Instruction nop}"},
        {" dc.w 1\n dc.w 2", "DataConstants.w[1]; DataConstants.w[2]"},
    };
    check_directive_cases(cases);
}

TEST(DirectiveTable, DataAndStorage) {
    // Characters pack by element size: 'ab' is 97,98 as bytes but one word as dc.w, 97 * 256 + 98
    // = 24930. The rows that repeat a word with another dialect or a leading dot show when it is a
    // directive at all: space 10 reserves storage in Mri, is an instruction when no dialect is
    // given, and reserves again when written .space. For cargs #8,a.w,b.l,c the offsets grow by
    // operand size, 8, then 8 + 2 = 10, then 10 + 4 = 14. Brainstorm's pargs hands them out from
    // the last name back, so c gets 8, b 10 and a 14.
    const DirectiveCase cases[] = {
        {" dc.b \"AB\",0", "DataConstants.b[65,66,0]"},
        {" dc.b 'ab'", "DataConstants.b[97,98]"},
        {" dc.w 'ab'", "DataConstants.w[24930]"},
        {" dc.b 'a'", "DataConstants.b[97]"},
        {" dc 1,2 * comment", "DataConstants.w[1,2]"},
        {" dl 1", "DataConstants.l[1]"},
        {" byte.l 1", "DataConstants.b[1]"},
        {" dr label", "DataConstants.w[Sub(label,Pc)]"},
        {" ds.l 4,0", "ReserveSpace.l 4"},
        {" space 10", "ReserveSpace.b 10", {}, Dialect::Mri},
        {" space 10,$FF", "Fill 10,1,255", {}, Dialect::Mri},
        {" space 10", "Instruction space Abs(10)"},
        {" .space 10", "ReserveSpace.b 10"},
        {" .asciz \"a\",\"b\"", "DataConstants.b[97,0,98,0]"},
        {" .asciz",
         "DataConstants.b[0]",
         {"warning parser-heuristic: expected string after .string/.asciz"}},
        {" asciil \"abc\"", "DataConstants.b[3,97,98,99]"},
        {" asciiz \"a\"", "DataConstants.b[97,0]"},
        {" asciiz x", "Instruction asciiz Abs(x)"},
        {" incbin \"f\",4", "IncludeBinary f offset=4 length=-"},
        {" incbin \"f\",", "IncludeBinary f offset=- length=-"},
        {" incbin \"f\",4,8", "IncludeBinary f offset=4 length=8"},
        {" .fill 10", "Fill 10,1,0", {}, Dialect::Gas},
        {" fill 10", "Instruction fill Abs(10)"},
        {" dcb.b 4,$ff", "DataBlock.b 4 fill=255"},
        {" dx 3", "DataBlock.w 3 fill=0"},
        {" blkl.b 2", "ReserveSpace.l 2"},
        {" bsslong", "ReserveSpace.l 1"},
        {" init.l #3,5,7", "InitData.l[(3.l 5)(1.l 7)]", {}, Dialect::Madmac},
        {" init 1.b,2.l,3.x", "InitData.w[(1.b 1)(1.l 2)(1.w 3)]", {}, Dialect::Rmac},
        {" cargs #8,a.w,b.l,c", "Repeat 1 {Equate a=8; Equate b=10; Equate c=14}"},
        {" pargs #8,a.w,b.l,c", "Repeat 1 {Equate a=14; Equate b=10; Equate c=8}",
         {}, Dialect::Brainstorm},
        {" pargs #8,a.w,b.l,c", "Repeat 1 {Equate a=8; Equate b=10; Equate c=14}",
         {}, Dialect::Madmac},
        {" cargs a", "Repeat 1 {Equate a=4}"},
        {" long 1", "AlignBytes 4", {}, Dialect::Rmac},
    };
    check_directive_cases(cases);
}

// A length byte cannot tell a string of more than 255 bytes: the bytes stay,
// and the mismatch is an error.
TEST(DirectiveTable, LongAsciilStringIsAnError) {
    // 300 characters exceed what one byte can count, which forces the mismatch between the length
    // byte and the data.
    auto source = parse_directives(" asciil \"" + std::string(300, 'x') + "\"");
    ASSERT_EQ(source->statements().size(), 1u);
    // body_payload gives a pointer that is null when the statement holds another kind of body, so
    // the check below must stop the test before data is used.
    const auto* data = body_payload<DataConstantsBody>(source->statements()[0].body);
    ASSERT_NE(data, nullptr);
    // The length byte and the string's bytes, kept as bytes.
    const auto bytes = data->items.packed_bytes();
    // One length byte plus 300 characters. This has to be an ASSERT, since index 300 is read
    // below.
    ASSERT_EQ(bytes.size(), 301u);
    // The length byte is held at its maximum and does not wrap; 300 modulo 256 would have given
    // 44.
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[300], 'x');
    EXPECT_EQ(described(source->sink),
              std::vector<std::string>{"error operand-error: ASCIIL string of 300 bytes is longer "
                                       "than its length byte can hold (255)"});
    // Offset 8 is the opening quote: one space, the six letters of asciil and one more space take
    // offsets 0 to 7. The diagnostic therefore points at the string, not at the operation word.
    EXPECT_EQ(source->sink.records[0].start, 8u);
}

// Counts that the statement must hold as numbers are evaluated with what is
// known when the line is read.
TEST(DirectiveTable, ParseTimeCounts) {
    // Each directive appears once with a symbol defined on the line before and once with an
    // unknown one. An unknown count is an error but the statement is still built with a fallback:
    // init takes a repeat count of 0, and cargs starts at 4, the same base it uses when none is
    // written.
    const DirectiveCase cases[] = {
        {"N equ 3\n init.w #N,5", "Equate N=3; InitData.w[(3.w 5)]", {}, Dialect::Madmac},
        {" init.w #M,5",
         "InitData.w[(0.w 5)]",
         {"error expr-error: INIT repeat count is not known when the line is parsed"},
         Dialect::Madmac},
        {"B equ 8\n cargs #B,a", "Equate B=8; Repeat 1 {Equate a=8}"},
        {" cargs #Q,a",
         "Repeat 1 {Equate a=4}",
         {"error expr-error: CARGS/PARGS base offset is not known when the line is parsed"}},
    };
    check_directive_cases(cases);
}

TEST(DirectiveTable, SectionsAndSymbols) {
    // A diagnostic does not always mean that the statement is lost. GstAsm warns about bss and
    // still switches section, and an unknown .type kind is an error that leaves a SymbolType of
    // kind 0, while section in Genpc reports an error and yields nothing. The .type rows also show
    // that @, # and quotes are equal ways to introduce the kind.
    const DirectiveCase cases[] = {
        {" section .text.startup,\"ax\",@progbits",
         "NamedSection .text.startup type=ax nobits=0 progbits=1 entry=-"},
        {" section data,1", "NamedSection data type=data nobits=0 progbits=0 entry=-"},
        {" section x,-1", "NamedSection x type=data nobits=0 progbits=0 entry=-"},
        {" section x,7", "NamedSection x type= nobits=0 progbits=0 entry=-"},
        {" .section .bss,\"aw\",%nobits,4", "NamedSection .bss type=aw nobits=1 progbits=0 entry=4",
         {}, Dialect::Gas},
        {" section 14", "SectionSwitch 1", {}, Dialect::Alcyon},
        {" section 3", "SectionSwitch 0", {}, Dialect::Alcyon},
        {" section x",
         "",
         {"error syntax-error: SECTION is not supported by sc68/genpc flat assembly"},
         Dialect::Genpc},
        {" bss", "", {}, Dialect::Genpc},
        {" bss",
         "SectionSwitch 2",
         {"warning parser-heuristic: BSS section is not supported by historical GST-ASM"},
         Dialect::GstAsm},
        {" text", "SectionSwitch 0", {"warning directive-ignored: TEXT is not in GenST v1 (Devpac ST v1)"},
         Dialect::Devpac1},
        {" prvd", "SectionSwitch 1", {}, Dialect::Mwc},
        {" prvd", "Instruction prvd"},
        {" .type main,@function", "SymbolType main 2", {}, Dialect::Gas},
        {" .type buf,#object", "SymbolType buf 1", {}, Dialect::Gas},
        {" .type buf,\"object\"", "SymbolType buf 1", {}, Dialect::Gas},
        {" .type f,@label",
         "SymbolType f 0",
         {"error syntax-error: unrecognised .type kind 'label', defaulting to STT_NOTYPE"},
         Dialect::Gas},
        {" .size f,.-f", "SymbolSize f Sub(Pc,f)", {}, Dialect::Gas},
        {" public x", "", {"error syntax-error: instruction not recognised"}, Dialect::Devpac3},
        {" public x", "ExportSymbols x"},
        {" xref a,b", "ImportSymbols a,b"},
        {" .comm buf,64,4", "CommonSymbol 0 buf 64 align=4", {}, Dialect::Gas},
    };
    check_directive_cases(cases);
}

TEST(DirectiveTable, TargetsAndOptions) {
    // The same word can end three ways by dialect: mc68020 selects the CPU in Rmac, is an error in
    // Devpac3, and is dropped silently when no dialect is given. An unknown cpu name is reported
    // yet still yields CpuSelect 0, and pushcpu without an operand carries 255 in place of a CPU
    // number. Devpac2 warns about p=68030 but keeps it in the Options statement.
    const DirectiveCase cases[] = {
        {" cpu 68030", "CpuSelect 3"},
        {" cpu m68030", "CpuSelect 3"},
        {" cpu 68050", "CpuSelect 0", {"error syntax-error: unknown CPU target '68050'"}},
        {" fpu 68882", "FpuSelect 2"},
        {" fpu M68882", "FpuSelect 2"},
        {" fpu none", "FpuSelect 0"},
        {" pushcpu", "PushCpu 255"},
        {" pushcpu 68020", "PushCpu 2"},
        {" .68020", "CpuSelect 2"},
        {" .68881", "FpuSelect 1", {}, Dialect::Rmac},
        {" .6502", "", {"error syntax-error: RMAC target '.6502' is not supported in re-rov (680x0 only)"},
         Dialect::Rmac},
        {" opt o+,w-,p=68030",
         "Options o+,w-,p=68030",
         {"warning directive-ignored: OPT p=68030 requires GenST3 (--dialect=devpac3)"},
         Dialect::Devpac2},
        {" opt case", "Options case", {}, Dialect::Devpac3},
        {" opt +a,\"x\"", "Options a,x", {}, Dialect::Rmac},
        {" mc68020", "CpuSelect 2", {}, Dialect::Rmac},
        {" mc68882", "FpuSelect 2", {}, Dialect::Rmac},
        {" mc68020", "", {"error syntax-error: instruction not recognised"}, Dialect::Devpac3},
        {" mc68020", ""},
        {" machine 68030",
         "",
         {"error syntax-error: wrong processor"},
         Dialect::Devpac3},
        {" machine 68030",
         "",
         {"warning directive-ignored: MACHINE requires GenST3 (--dialect=devpac3)"},
         Dialect::Devpac2},
        {" run", "", {"error syntax-error: instruction not recognised"}, Dialect::Devpac3},
        {" run", ""},
    };
    check_directive_cases(cases);
}

TEST(DirectiveTable, EquatesAndAliases) {
    // Register lists are masks with d0 at bit 0 and a0 at bit 8, so d0,a0 is 1 + 256 = 257 and
    // d0-d3 is 15. A malformed REG list reports an error and keeps the registers it did read,
    // which is why "d0," still gives 1. EQUR stores a register number instead, with a7 as 15, and
    // later lines see the register at once: move.l x,d0 already shows A7. The opsyn rows likewise
    // need the alias to work on the very next line.
    const DirectiveCase cases[] = {
        {"x reg d0,a0", "Equate reg =257"},
        {"x reg sym", "Equate reg =sym"},
        {"x reg sym,d0",
         "Equate reg =1",
         {"error operand-error: REG needs a register, a register list, or one expression"}},
        {"x reg", "Equate reg =0",
         {"error operand-error: REG needs a register, a register list, or one expression"}},
        {"x reg d0,", "Equate reg =1",
         {"error operand-error: REG needs a register, a register list, or one expression"}},
        {" reg d0-d3", "Equate reg =15",
         {"error operand-error: REG requires a symbol in the label field"}},
        {"x equr a7\n move.l x,d0", "RegisterEquate x=15; Instruction move.l A7 D0"},
        {"x equr a7\ny equr x", "RegisterEquate x=15; RegisterEquate y=15"},
        {"z equr q", "RegisterEquate z=0"},
        {" equ x,5", "Equate x=5"},
        {" set x,5", "Assign x=5"},
        {"n set 3", "Assign n=3"},
        {" x equ 4", "Equate x=4"},
        {" dc.w set", "DataConstants.w[set]"},
        {" opsyn dcw,dc.w\n dcw 1", "Opsyn dcw=dc.w; DataConstants.w[1]"},
        {" dcw opsyn dc.w\n dcw 1", "Opsyn dcw=dc.w; DataConstants.w[1]"},
        {" equr d0", "RegisterEquate =0"},
    };
    check_directive_cases(cases);
}

TEST(DirectiveTable, DefinitionsKnownWhileParsing) {
    // The table is created here and handed to the parser, so the test can look up afterwards what
    // parsing stored in it.
    DefinitionTable table = new_definition_table();
    auto source = parse_directives("n set 3\ns setstr \"ab\"\n setstr t,\"cd\"\n", {.definitions = table});
    ASSERT_EQ(source->statements().size(), 3u);
    EXPECT_EQ(describe_statements(source->statements()),
              "Assign n=3; StringDefinition s=ab; StringDefinition t=cd");
    // The guard lives to the end of the test, so the lookups and the reads through the returned
    // pointers all happen while the table is locked.
    auto guard = lock_definitions(table);
    // The source spells the name n and the lookup uses N: definitions are stored under upper-case
    // names here. The two string lookups below rely on the same folding, and cover both the label
    // form and the operand form of setstr.
    EXPECT_EQ(find_number_definition(*guard, "N", ""), std::optional<std::int64_t>(3));
    const StringValue* s = find_definition(*guard, "S", "");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(string_value_to_string(*s), "ab");
    const StringValue* t = find_definition(*guard, "T", "");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(string_value_to_string(*t), "cd");
}

TEST(DirectiveTable, KnownMacrosTakeOver) {
    const std::string text = " xdef a\n align 4\n pushall\n fail\n bsslong\n";
    // Baseline without macros, showing that all five words are directives. It makes the second
    // half meaningful, since the same text must then read differently.
    auto plain = parse_directives(text);
    EXPECT_EQ(describe_statements(plain->statements()),
              "ExportSymbols a; Align 4 fill=-; Instruction movem.l List(7FFF) -(A7); UserError 0 ; "
              "ReserveSpace.l 1");

    // A macro of the directive's name is called instead.
    auto lexed = testing_support::lex_text(text);
    for (std::string_view name : {"XDEF", "ALIGN", "PUSHALL", "FAIL", "BSSLONG"}) {
        // Names are registered in upper case although the source uses lower case, and this must
        // happen before parse_statements, because the choice between macro and directive is made
        // as each line is read.
        add_known_macro(lexed->parser, name);
    }
    // The parser is moved into the call, so lexed->parser must not be used after this; the sink
    // stays in lexed.
    ParsedStatements parsed = parse_statements(std::move(lexed->parser), lexed->sink);
    EXPECT_EQ(describe_statements(parsed.statements),
              "Instruction xdef Abs(a); Instruction align Abs(4); Instruction pushall; "
              "Instruction fail; Instruction bsslong");
}

TEST(DirectiveTable, SynthesisedAndInlineForms) {
    // pushall and popall become movem.l with mask 7FFF, fifteen bits for d0 to a6, leaving out a7,
    // the stack pointer they move through. A size suffix stops this, so pushall.l stays an
    // instruction. Text between rem and erem is swallowed, so only odd yields a statement, and a
    // rem without erem swallows everything to the end without a diagnostic. Several rows expect no
    // statement and no diagnostic, meaning the line is accepted and ignored.
    const DirectiveCase cases[] = {
        {" pushall", "Instruction movem.l List(7FFF) -(A7)"},
        {" popall", "Instruction movem.l (A7)+ List(7FFF)"},
        {" pop d0-d1", "Instruction movem.l (A7)+ List(0003)"},
        {" push", "Instruction movem.l List(0000) -(A7)"},
        {" pushall.l", "Instruction pushall.l"},
        {" align", "Align 2 fill=-"},
        {" align 4,0,1,2", "Align 4 fill=0"},
        {" file 1", ""},
        {" file 1,\"a.c\"", "DebugFile 1 a.c"},
        {" file \"a.c\"", "DebugFile - a.c"},
        {" pic maybe", "Pic 1", {"error syntax-error: expected 'on' or 'off' after pic"}},
        {" pic off", "Pic 0"},
        {" relocation x", "", {"error syntax-error: expected ON or OFF after RELOCATION"},
         Dialect::Genpc},
        {" default x", "", {"error syntax-error: expected BYTE or WORD after DEFAULT"},
         Dialect::Genpc},
        {" default 1", ""},
        {" page", "", {"error syntax-error: unknown op '.page'"}, Dialect::Rmac},
        {" page", ""},
        {" rem\n nop\nx dc.w 1\n erem\n odd", "Kind 16"},
        {" rem\n nop", ""},
        {" comment a b c", "ObjectComment a b c", {}, Dialect::GstAsm},
        {" comment a b c", ""},
        {" assert 1,2,\"text\"", "Assert 1,2"},
        {" .assert 1", "", {}, Dialect::Gas},
        {" error \"boom\"", "UserError 0 boom"},
        {" error", "Instruction error"},
        {" module m", "Module m"},
        {" modul 'm'", "Module m"},
        {" undefmac a,b", "UndefineMacros a,b", {}, Dialect::Rmac},
        {" rs.l 2", "CounterAllocate 0.l 2"},
        {" offset", "OffsetSection 0"},
        {" nolist", ""},
    };
    check_directive_cases(cases);
}

TEST(DirectiveTable, LocalScopes) {
    auto source = parse_directives(" local\n local\n");
    ASSERT_EQ(source->statements().size(), 2u);
    // The trailing space after each LocalScopeNames is where names would be listed; local without
    // operands has an empty list.
    EXPECT_EQ(describe_statements(source->statements()), "LocalScopeNames ; LocalScopeNames ");

    // The leading dot and the dialect change the meaning: Gas .local lists symbols, while plain
    // local names a scope's labels.
    const DirectiveCase cases[] = {
        {" .local a,b", "LocalSymbols a,b", {}, Dialect::Gas},
        {" local a,b", "LocalScopeNames a,b"},
    };
    check_directive_cases(cases);
}

// One source of the data, section, symbol, target and option directives
// reads in every dialect without an internal fault.
TEST(DirectiveTable, EveryDialectReadsTheCommonDirectives) {
    // Ordinary diagnostics are allowed here, since dialects differ in what they accept; only a
    // record of the Internal category fails the test.
    const std::string text =
        " section text\n dc.b \"x\",1\n dc.w 2\n ds.l 1\n even\n xdef a\n xref b\n"
        " cpu 68020\n fpu 68881\n opt o+\n data\n dcb.w 2,0\n bss\n ds.b 4\n"
        "a equ 1\n rs.w 1\n align 2\n .68000\n include \"x.s\"\n";
    for (std::size_t i = 0; i < dialect_count; ++i) {
        // Relies on the Dialect values running from 0 to dialect_count - 1 without gaps.
        const Dialect dialect = static_cast<Dialect>(i);
        SCOPED_TRACE(static_cast<int>(i));
        auto source = parse_directives(text, {.dialect = dialect});
        EXPECT_TRUE(source->parsed.completed);
        EXPECT_FALSE(source->statements().empty());
        for (const Diagnostic& record : source->sink.records) {
            EXPECT_NE(record.category, WarningCategory::Internal) << record.message;
        }
    }
}

} // namespace
} // namespace asm_core

namespace asm_core {
namespace {

using testing_support::lex_text;

TEST(DirectiveEffects, LocalStartsAScope) {
    // Two lines are parsed one at a time, so the parser's fields can be checked between them.
    auto lexed = lex_text(" local\n local\n");
    Parser& parser = lexed->parser;
    ASSERT_TRUE(parse_statement(parser, lexed->sink, false));
    // The scope name is built from a counter that is raised first, so the first local gives 1 and
    // the second 2. Each local thus opens a fresh scope, and last_global_label follows it.
    EXPECT_EQ(parser.label_scope, "..local_scope_1");
    EXPECT_EQ(parser.last_global_label, "..local_scope_1");
    ASSERT_TRUE(parse_statement(parser, lexed->sink, false));
    EXPECT_EQ(parser.label_scope, "..local_scope_2");
    EXPECT_EQ(parser.last_global_label, "..local_scope_2");
    EXPECT_EQ(parser.local_scope_counter, 2u);
    EXPECT_FALSE(parser.scope_uncertain);

    // In a body whose execution is unknown the scope is only marked
    // uncertain; in a macro template nothing happens.
    auto uncertain = lex_text(" local\n");
    // Set after lexing and before parsing, to stand for a line inside a body that may or may not
    // run. The counter and label_scope must then stay untouched.
    uncertain->parser.uncertain_depth = 1;
    ASSERT_TRUE(parse_statement(uncertain->parser, uncertain->sink, false));
    EXPECT_TRUE(uncertain->parser.scope_uncertain);
    EXPECT_EQ(uncertain->parser.local_scope_counter, 0u);
    EXPECT_EQ(uncertain->parser.label_scope, "");

    auto in_macro = lex_text(" local\n");
    // The last argument says that the line belongs to a macro body. Unlike the uncertain case, not
    // even scope_uncertain is set.
    ASSERT_TRUE(parse_statement(in_macro->parser, in_macro->sink, true));
    EXPECT_EQ(in_macro->parser.local_scope_counter, 0u);
    EXPECT_FALSE(in_macro->parser.scope_uncertain);
}

TEST(DirectiveEffects, OpsynAliasesOnlyWhereTheLineRuns) {
    struct OpsynEffectCase {
        const char* name;
        bool in_macro_body;
        std::uint32_t dead_depth;
        std::uint32_t uncertain_depth;
        bool recorded;
    };
    // Each row after the first turns on exactly one condition, so a failure shows which of the
    // three no longer prevents the alias.
    const OpsynEffectCase cases[] = {
        {"plain", false, 0, 0, true},
        {"macro template", true, 0, 0, false},
        {"dead body", false, 1, 0, false},
        {"uncertain body", false, 0, 1, false},
    };
    for (const OpsynEffectCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto lexed = lex_text(" opsyn Mv,move.l\n");
        lexed->parser.dead_depth = c.dead_depth;
        lexed->parser.uncertain_depth = c.uncertain_depth;
        // The line must parse successfully in all four cases; only the recording of the alias
        // differs.
        ASSERT_TRUE(parse_statement(lexed->parser, lexed->sink, c.in_macro_body));
        const auto& aliases = lexed->parser.opsyn_aliases;
        if (c.recorded) {
            ASSERT_EQ(aliases.size(), 1u);
            // Both sides are stored in upper case, and the target keeps its size suffix, so Mv
            // stands for MOVE.L and not just MOVE.
            EXPECT_EQ(aliases.begin()->first, "MV");
            EXPECT_EQ(aliases.begin()->second, "MOVE.L");
        } else {
            EXPECT_TRUE(aliases.empty());
        }
    }
}

// A register equate written after a word that is an instruction or a
// directive needs the word in column one.
TEST(DirectiveEffects, RegisterEquateNames) {
    // Compare move equ 5 in the routing test, which defines move even when indented. With equr an
    // indented move stays an instruction and equr becomes its operand, as it does after a word
    // with a size suffix such as x.l. The number is the register index, so a3 is 8 + 3 = 11, and
    // r12 counts straight through as 12.
    const DirectiveCase cases[] = {
        {"ptr equr a3", "RegisterEquate ptr=11"},
        {" ptr equr r12", "RegisterEquate ptr=12"},
        {"move equr d1", "RegisterEquate move=1"},
        {" move equr d1", "Instruction move Abs(equr)"},
        {" x.l equr d1", "Instruction x.l Abs(equr)"},
    };
    for (const DirectiveCase& c : cases) {
        SCOPED_TRACE(c.source);
        auto source = parse_directives(std::string(c.source));
        // Only the statements are compared in this loop; diagnostics are not part of what these
        // rows establish.
        EXPECT_EQ(describe_statements(source->statements()), c.statements);
    }
}

} // namespace
} // namespace asm_core
