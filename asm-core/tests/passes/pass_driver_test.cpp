// Runs pass 1 and the final pass over parsed sources and looks at the
// sections, symbols, decisions, tape and diagnostics they leave.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "asm-core/src/model/label_names.hpp"
#include "asm-core/src/model/string_value.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/passes/directive_dispatch.hpp"
#include "asm-core/src/passes/instruction_processor.hpp"
#include "asm-core/src/passes/line_reparse.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/src/passes/statement_names.hpp"
#include "asm-core/tests/support/statement_test_support.hpp"

namespace asm_core {
namespace {

using testing_support::parse_source;
using testing_support::ParsedSource;
using testing_support::ParseSetup;

// Fixes the build date and time at zero before the options are resolved, so two runs differ just
// by the dialect and CPU asked for. The FPU kind is no parameter: a test that needs one sets it on
// the returned settings.
PassSettings pass_driver_settings(Dialect dialect, m68k::CpuKind cpu = m68k::CpuKind::M68000) {
    AssembleOptions options;
    options.dialect = dialect;
    options.cpu = cpu;
    options.build_date = 0;
    options.build_time = 0;
    return resolve_build_timestamp(options);
}

// A parsed source with its pass state and the sink of its passes.
struct PassDriverRun {
    // Declared before the state, so it is destroyed after it. The state is built over this
    // source's statements and text, and tests also hand statements of the same source to
    // execute_statement, so the source has to live as long as the run does.
    std::unique_ptr<ParsedSource> source;
    PassState state;
    Diagnostics sink = default_diagnostics();
};

// The dialect is used twice, for the parse and for the pass settings, and the two must agree. The
// CPU goes to the pass settings alone. The text is moved into the parsed source first, so the
// state is built from the source's copy and not from the emptied parameter.
std::unique_ptr<PassDriverRun> pass_driver_run(std::string text, Dialect dialect = Dialect::Vasm,
                                               m68k::CpuKind cpu = m68k::CpuKind::M68000) {
    auto run = std::make_unique<PassDriverRun>();
    ParseSetup setup;
    setup.dialect = dialect;
    run->source = parse_source(std::move(text), setup);
    run->state = new_pass_state(run->source->statements(), run->source->text, "t.s",
                                pass_driver_settings(dialect, cpu));
    return run;
}

// Pass 1, then the final pass.
void run_both_passes(PassDriverRun& run) {
    // The order matters: the final pass reads the symbols and decisions that pass 1 left in the
    // same state. Both passes write to one sink, so a test that finds it empty afterwards has
    // checked both.
    run_statement_pass(run.state, false, run.sink);
    run_statement_pass(run.state, true, run.sink);
}

// Without statements, what the state holds afterwards comes from the setup a pass does before its
// first statement: the predefined symbol is defined, and neither tape entries nor decisions
// appear. Running both passes also shows that setting the symbol up a second time is not reported
// as a redefinition.
TEST(PassDriverTest, EmptySourceRunsOnlyTheResets) {
    auto run = pass_driver_run("");
    // Added after the state was built, so the symbol can only come from a pass reading the inputs
    // when it starts.
    run->state.inputs.predefined_symbols.push_back({"DEBUG", 3});
    run_both_passes(*run);
    EXPECT_TRUE(run->sink.records.empty());
    EXPECT_TRUE(run->state.layout.tape.entries.empty());
    EXPECT_TRUE(run->state.layout.pass1_decisions.empty());
    const Symbol* debug = lookup_symbol(run->state.model.symbols, "DEBUG");
    // ASSERT_NE leaves the test on failure, which keeps the dereferences below from running on a
    // null pointer. The same guard stands before the other symbol lookups whose result is used.
    ASSERT_NE(debug, nullptr);
    EXPECT_EQ(debug->value, 3);
    EXPECT_TRUE(debug->section.is_absolute());
}

// Walks the dialects by index, so a newly added one is tested without a change here. It falls into
// the last branch and must then leave the symbol undefined, unless it is named in one of the
// branches above.
TEST(PassDriverTest, DevpacVersionSymbolByDialect) {
    for (std::size_t index = 0; index < dialect_count; ++index) {
        auto dialect = static_cast<Dialect>(index);
        SCOPED_TRACE(index);
        auto run = pass_driver_run("", dialect);
        run_statement_pass(run->state, false, run->sink);
        const Symbol* g2 = lookup_symbol(run->state.model.symbols, "__G2");
        if (dialect == Dialect::Devpac2) {
            ASSERT_NE(g2, nullptr);
            EXPECT_EQ(g2->value, 42);
        } else if (dialect == Dialect::Devpac3 || dialect == Dialect::Brainstorm) {
            ASSERT_NE(g2, nullptr);
            EXPECT_EQ(g2->value, 43);
        } else {
            EXPECT_EQ(g2, nullptr);
        }
    }
}

// Builds a statement without the parser, for bodies and label combinations that a test wants to
// set exactly. An empty label leaves the head as constructed, so the statement counts as
// unlabelled. Both offsets are zero, so the statement covers no source text.
Statement pass_driver_statement(StatementBody body, std::string_view label = {}) {
    Label head;
    if (!label.empty()) {
        head.text = label;
        head.kind = LabelKind::Plain;
    }
    return Statement(std::move(body), head, 0, 0);
}

// IFD of an unknown name with the statement in its arm that never runs.
Statement untaken_conditional(Statement inner) {
    // The condition asks for a name that no test defines. What matters is that the inner statement
    // sits one level down in the tree, where a scan of the top-level statements alone would miss
    // it.
    ConditionalBody block{
        ConditionalBlock{Condition::name(ConditionTag::Defined, "never"), ConditionalArms{}}};
    block.arms.then_statements.push_back(std::move(inner));
    return pass_driver_statement(make_body(std::move(block)));
}

// Building the state scans the whole statement tree, including arms of conditionals that would not
// be assembled. No pass runs here: the flag and the name list are read straight after
// construction, so they cannot depend on execution.
TEST(PassDriverTest, OpsynAnywhereAndEqurNamesAreFoundAtConstruction) {
    StatementList with_opsyn;
    with_opsyn.push_back(pass_driver_statement(make_body(InstructionBody{})));
    with_opsyn.push_back(
        untaken_conditional(pass_driver_statement(make_body(OpsynBody{"nada", "nop"}))));
    PassSettings settings = pass_driver_settings(Dialect::Vasm);
    EXPECT_TRUE(new_pass_state(with_opsyn, "", "t.s", settings).model.has_opsyn);
    StatementList without;
    without.push_back(pass_driver_statement(make_body(InstructionBody{})));
    EXPECT_FALSE(new_pass_state(without, "", "t.s", settings).model.has_opsyn);

    // Four register equates leave two names. The first gives "base" by its label, the second gives
    // "BASE" in its body and is dropped as the same name in another letter case, the third gives
    // "other" from inside a conditional, and the last has no name at all.
    StatementList equr;
    equr.push_back(pass_driver_statement(make_body(RegisterEquateBody{13, {}}), "base"));
    equr.push_back(pass_driver_statement(make_body(RegisterEquateBody{12, "BASE"})));
    equr.push_back(untaken_conditional(
        pass_driver_statement(make_body(RegisterEquateBody{1, {}}), "other")));
    equr.push_back(pass_driver_statement(make_body(RegisterEquateBody{1, {}})));
    PassState state = new_pass_state(equr, "", "t.s", settings);
    ASSERT_EQ(state.inputs.equr_names.size(), 2u);
    EXPECT_EQ(state.inputs.equr_names[0], "base");
    EXPECT_EQ(state.inputs.equr_names[1], "other");
}

TEST(PassDriverTest, LabelsBindAtTheCurrentLocation) {
    // A redefinition fails pass 1, after which no final pass runs.
    auto run = pass_driver_run("glob:\n.l:\nnext:\n.l:\na::\nx:\nx:\n");
    run_statement_pass(run->state, false, run->sink);
    SymbolTable& symbols = run->state.model.symbols;
    // A local label is stored under its enclosing global label, a space, and its own name with the
    // dot. That is why the two ".l" labels are separate symbols here and do not count as a
    // redefinition.
    EXPECT_NE(lookup_symbol(symbols, "glob .l"), nullptr);
    EXPECT_NE(lookup_symbol(symbols, "next .l"), nullptr);
    EXPECT_EQ(run->state.model.global_scope, "x");
    const Symbol* exported = lookup_symbol(symbols, "a");
    ASSERT_NE(exported, nullptr);
    EXPECT_TRUE(exported->exported);
    // The single record belongs to the second "x:". The repeated ".l" and the double-colon label
    // "a::", which defines and exports in one step, must add none.
    ASSERT_EQ(run->sink.records.size(), 1u);
    EXPECT_EQ(run->sink.records[0].message, "symbol 'x' already defined");
    EXPECT_EQ(run->sink.records[0].category, WarningCategory::SymbolRedef);
}

// If a local label became the scope itself, a second local label after it would be qualified by
// ".l" instead of "glob".
TEST(PassDriverTest, LocalLabelKeepsTheScope) {
    auto run = pass_driver_run("glob:\n.l:\n");
    run_statement_pass(run->state, false, run->sink);
    EXPECT_EQ(run->state.model.global_scope, "glob");
}

TEST(PassDriverTest, SeveralLabelsOfOneStatementShareTheLocation) {
    auto run = pass_driver_run("one: two: three: foo\n");
    // Moves the location off zero first. A symbol that was created but never bound to the current
    // location would otherwise hold the expected value by accident.
    ASSERT_TRUE(reserve_space(run->state.model.sections, 4));
    execute_statement(run->state, run->source->statements()[0], false, run->sink);
    for (const char* name : {"one", "two", "three"}) {
        SCOPED_TRACE(name);
        const Symbol* symbol = lookup_symbol(run->state.model.symbols, name);
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(symbol->value, 4);
    }
    // The scope is taken from the first label of the statement, not from the last one before the
    // instruction. Local labels that follow such a line therefore belong to "one".
    EXPECT_EQ(run->state.model.global_scope, "one");
}

// Pass 1 already reports these lines, unlike an instruction that is encoded but unavailable on the
// CPU, which waits for the final pass. A fresh run per case keeps the record count at one.
TEST(PassDriverTest, UnencodedMnemonicsAreReported) {
    struct UnencodedCase {
        const char* source;
        const char* message;
        WarningCategory category;
    };
    const UnencodedCase cases[] = {
        {" foo d0\n", "unknown mnemonic 'foo'", WarningCategory::UnknownMnemonic},
        {" pmove (a0),tc\n", "'PMOVE' requires MC68030 only (target is M68000)",
         WarningCategory::CpuAvailability},
    };
    for (const UnencodedCase& test : cases) {
        SCOPED_TRACE(test.source);
        auto run = pass_driver_run(test.source);
        run_statement_pass(run->state, false, run->sink);
        ASSERT_EQ(run->sink.records.size(), 1u);
        EXPECT_EQ(run->sink.records[0].message, test.message);
        EXPECT_EQ(run->sink.records[0].category, test.category);
    }
    // No encoder of the target wrote the line: an error even where the
    // category's level would make its reports warnings, since the output
    // would lack the line's bytes.
    auto run = pass_driver_run(" pmove (a0),tc\n");
    run->sink = new_diagnostics(category_levels_for(1));
    run_statement_pass(run->state, false, run->sink);
    ASSERT_EQ(run->sink.records.size(), 1u);
    EXPECT_EQ(run->sink.records[0].severity, Severity::Error);
}

// The branch shows how the bytes follow from the source: "bra.s loop" stands at offset 4 and
// "loop" at 2, so the displacement is 2 - (4 + 2) = -4, written as 0xFC. PUSHALL and POPALL leave
// out A7, the stack pointer itself: bit 0 is clear in the reversed mask 0xFFFE, and bit 15 in the
// plain mask 0x7FFF.
TEST(PassDriverTest, BothPassesEmitTheSameBytes) {
    struct BothPassesCase {
        const char* source;
        std::vector<std::uint8_t> bytes;
    };
    const BothPassesCase cases[] = {
        {"start: moveq #1,d0\nloop: nop\n bra.s loop\n rts\n",
         {0x70, 0x01, 0x4E, 0x71, 0x60, 0xFC, 0x4E, 0x75}},
        {" pushall\n", {0x48, 0xE7, 0xFF, 0xFE}},
        {" popall\n", {0x4C, 0xDF, 0x7F, 0xFF}},
        // MOVEM.W with D0 and A1: the mask 0x0201 reversed for -(A7).
        {" push.w d0,a1\n", {0x48, 0xA7, 0x80, 0x40}},
        {" pop.w d0,a1\n", {0x4C, 0x9F, 0x02, 0x01}},
        // The empty operand between two commas is dropped before encoding.
        {" move.w d0,,d1\n", {0x32, 0x00}},
        // Operands kept past a dropped one keep their base register and
        // written size.
        {" move.w 4(a3),,d1\n", {0x32, 0x2B, 0x00, 0x04}},
        {" move.w $1234.l,,d1\n", {0x32, 0x39, 0x00, 0x00, 0x12, 0x34}},
    };
    for (const BothPassesCase& test : cases) {
        SCOPED_TRACE(test.source);
        auto run = pass_driver_run(test.source);
        run->state.progress.recording = true;
        run_statement_pass(run->state, false, run->sink);
        EXPECT_EQ(run->state.model.sections.text.bytes, test.bytes);
        // The final pass has to start from empty sections. If it went on after the bytes of pass
        // 1, the text would hold them twice and the comparison below would fail.
        run_statement_pass(run->state, true, run->sink);
        EXPECT_EQ(run->state.model.sections.text.bytes, test.bytes);
        EXPECT_EQ(run->state.layout.pass1_decisions, final_pass_decisions(run->state));
        EXPECT_TRUE(run->sink.records.empty());
    }
}

TEST(PassDriverTest, FinalPassChecksAvailabilityOfEncodedInstructions) {
    // MOVEC is encoded on any target and reported where the CPU lacks it;
    // only the final pass reports.
    auto run = pass_driver_run(" movec vbr,d0\n");
    run_statement_pass(run->state, false, run->sink);
    EXPECT_TRUE(run->sink.records.empty());
    run_statement_pass(run->state, true, run->sink);
    // The bytes are written although the instruction is reported. That is the difference from a
    // line no encoder accepts, such as PMOVE on this target, which is already reported in pass 1.
    EXPECT_EQ(run->state.model.sections.text.bytes,
              (std::vector<std::uint8_t>{0x4E, 0x7A, 0x08, 0x01}));
    ASSERT_EQ(run->sink.records.size(), 1u);
    EXPECT_EQ(run->sink.records[0].message,
              "'MOVEC' requires MC68010 or later (target is M68000)");

    auto on_68010 = pass_driver_run(" movec vbr,d0\n", Dialect::Vasm, m68k::CpuKind::M68010);
    run_both_passes(*on_68010);
    EXPECT_TRUE(on_68010->sink.records.empty());
}

// The probe gets a mnemonic without operands, so words that need some, such as "bra" and "moveq",
// must still be recognised. Letter case does not matter. One state serves the whole table, so the
// check after the loop covers every probe.
TEST(PassDriverTest, EncodableMnemonicProbe) {
    PassState state = new_pass_state({}, "", "t.s", pass_driver_settings(Dialect::Vasm));
    struct ProbeCase {
        const char* mnemonic;
        bool encodable;
    };
    // Words the statement path runs as directives once the encoders decline
    // them (bsslong, align) are no instructions either.
    const ProbeCase cases[] = {{"nop", true},      {"NOP", true},      {"rts", true},
                               {"Bra", true},      {"moveq", true},    {"vsync", false},
                               {"fail", false},    {"foo", false},     {"bsslong", false},
                               {"align", false}};
    for (const ProbeCase& test : cases) {
        SCOPED_TRACE(test.mnemonic);
        InstructionFields fields;
        fields.mnemonic = test.mnemonic;
        EXPECT_EQ(is_encodable_mnemonic(state, fields), test.encodable);
    }
    // Asking whether a word can be encoded must leave nothing behind in the section, or the probe
    // itself would shift the code that follows.
    EXPECT_TRUE(state.model.sections.text.bytes.empty());
}

// The answer for a word depends on its size, the target CPU, its FPU and the
// dialect: asked in turn under each, a word must not take the answer it had
// under another.
TEST(PassDriverTest, EncodableMnemonicProbeFollowsTheTarget) {
    struct TargetCase {
        const char* mnemonic;
        OptionalSize size;
        m68k::CpuKind cpu;
        Dialect dialect;
        FpuKind fpu_kind;
        bool encodable;
    };
    using m68k::CpuKind;
    // The order of the rows is the test. MOV3Q is asked for ColdFire, then the 68000, then
    // ColdFire again, so an answer remembered under the word alone would fail the second row, and
    // one overwritten by the second would fail the third. The FADD and "movel" rows alternate FPU,
    // dialect and size in the same way.
    const TargetCase cases[] = {
        {"mov3q", std::nullopt, CpuKind::ColdFire, Dialect::Vasm, FpuKind::None, true},
        {"mov3q", std::nullopt, CpuKind::M68000, Dialect::Vasm, FpuKind::None, false},
        {"mov3q", std::nullopt, CpuKind::ColdFire, Dialect::Vasm, FpuKind::None, true},
        {"fadd", std::nullopt, CpuKind::M68020, Dialect::Vasm, FpuKind::None, false},
        {"fadd", std::nullopt, CpuKind::M68020, Dialect::Vasm, FpuKind::M68881, true},
        {"fadd", std::nullopt, CpuKind::M68020, Dialect::Vasm, FpuKind::None, false},
        // A size folded into the word is read only in GNU syntax, and only
        // when no size was written.
        {"movel", std::nullopt, CpuKind::M68000, Dialect::Gas, FpuKind::None, true},
        {"movel", std::nullopt, CpuKind::M68000, Dialect::Vasm, FpuKind::None, false},
        {"movel", m68k::OpSize::Word, CpuKind::M68000, Dialect::Gas, FpuKind::None, false},
        {"movel", std::nullopt, CpuKind::M68000, Dialect::Gas, FpuKind::None, true},
    };
    for (const TargetCase& test : cases) {
        SCOPED_TRACE(::testing::Message() << test.mnemonic << " cpu " << static_cast<int>(test.cpu)
                                          << " dialect " << static_cast<int>(test.dialect)
                                          << " fpu " << static_cast<int>(test.fpu_kind));
        PassSettings settings = pass_driver_settings(test.dialect, test.cpu);
        // Set on the resolved settings because the helper takes just a dialect and a CPU. It has
        // to happen before the state is built from them.
        settings.fpu_kind = test.fpu_kind;
        // Each case has a state of its own, so an answer carried over from an earlier case can
        // only come from something kept outside the state.
        PassState state = new_pass_state({}, "", "t.s", settings);
        InstructionFields fields;
        fields.mnemonic = test.mnemonic;
        fields.set_size(test.size);
        EXPECT_EQ(is_encodable_mnemonic(state, fields), test.encodable);
    }
}

// Words of the text section.
std::vector<std::uint16_t> pass_driver_text_words(const PassState& state) {
    const std::vector<std::uint8_t>& bytes = state.model.sections.text.bytes;
    std::vector<std::uint16_t> words;
    // Comparing i + 1 with the size, rather than i with size() - 1, keeps an empty section from
    // wrapping around to a huge bound. A last odd byte is left out: three bytes give one word.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // The 68000 stores the high byte first, so the bytes 0x20 and 0x03 become 0x2003.
        words.push_back(static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]));
    }
    return words;
}

TEST(PassDriverTest, LinesUsingRegisterAliasesAreParsedAgain) {
    struct AliasLineCase {
        const char* source;
        std::vector<std::uint16_t> words;
    };
    // The aliases are known to the pass, not to the parse of the source: the
    // parser read `count` as an address and `(base,d0.w)` with an unknown
    // base. The alias is defined in another letter case.
    const AliasLineCase cases[] = {
        {" move.l count,d0\n", {0x2003}},
        {" move.l (base,d0.w),d1\n", {0x2234, 0x0000}},
        {" move.l d0,count ; count\n", {0x2600}},
    };
    for (const AliasLineCase& test : cases) {
        SCOPED_TRACE(test.source);
        auto run = pass_driver_run(test.source);
        run_statement_pass(run->state, true, run->sink);
        // The sections are emptied and the aliases filled in after the pass has run, so the words
        // compared below come from the one direct execution of the statement and not from the pass
        // before it.
        run->state.model.sections = SectionState{};
        // Register equates number the data registers 0 to 7 and the address registers from 8, so 3
        // is D3 and 12 is A4. "move.l count,d0" thus becomes MOVE.L D3,D0, which is 0x2003, and
        // "(base,d0.w)" becomes (A4,D0.W), whose extension word is zero for D0 as a word index
        // without displacement.
        run->state.model.register_equates = {{"COUNT", 3}, {"Base", 12}};
        execute_statement(run->state, run->source->statements()[0], true, run->sink);
        EXPECT_EQ(pass_driver_text_words(run->state), test.words);
        EXPECT_TRUE(run->sink.records.empty());
    }
}

TEST(PassDriverTest, AliasStillUnknownAfterTheReparseIsAnError) {
    // The EQUR name marks the operand as suspect; the alias is neither a
    // register equate nor a symbol when the line runs.
    auto run = pass_driver_run(" move.l (base,d0.w),d1\nbase equr a4\n");
    // Just the first statement is executed. The EQUR on the second line never runs, so its name is
    // known from the scan at construction while the alias itself has no register.
    execute_statement(run->state, run->source->statements()[0], true, run->sink);
    ASSERT_EQ(run->sink.records.size(), 1u);
    const Diagnostic& record = run->sink.records[0];
    EXPECT_EQ(record.message,
              "unresolved address-register alias 'base' in effective-address operand");
    EXPECT_EQ(record.category, WarningCategory::EqurUnresolved);
    EXPECT_EQ(record.severity, Severity::Error);
    // The record points at the alias name, not at the whole operand. In " move.l (base,d0.w),d1"
    // the bracket is at offset 8, so "base" covers 9 up to but not including 13.
    EXPECT_EQ(record.start, 9u);
    EXPECT_EQ(record.end, 13u);
    // A line whose base register is unknown emits nothing, rather than an instruction with some
    // substitute register.
    EXPECT_TRUE(run->state.model.sections.text.bytes.empty());
}

// Which lines the statement path parses twice. In an expansion text an
// unknown name where a base register may stand (a label defined later, or a
// mistake) cannot turn into a register while the pass has no register alias
// of any kind, so such a line is left as parsed.
TEST(PassDriverTest, ExpansionLinesParsedAgainOnlyWhenAnAliasCouldChangeThem) {
    struct ParsedAgainCase {
        const char* source;
        unsigned expansion_depth;
        bool register_equate;  // the pass holds one, of another name
        bool parsed_again;
    };
    // Inside an expansion, an equate of any name is enough for a second parse, as the third row
    // shows, and so is an EQUR in the source that has not run yet. Outside an expansion, the EQUR
    // name mentioned in the operand asks for it, while the last row has no alias to look for and
    // keeps its parse.
    const ParsedAgainCase cases[] = {
        {" move.w d0,-(spn)\n", 1, false, false},
        {" lea (later,pc),a0\n", 1, false, false},
        {" move.l (base,d0.w),d1\n", 1, true, true},
        {" move.l (base,d0.w),d1\nbase equr a4\n", 1, false, true},
        {" move.l (base,d0.w),d1\nbase equr a4\n", 0, false, true},
        {" move.l (base,d0.w),d1\n", 0, false, false},
    };
    for (const ParsedAgainCase& test : cases) {
        SCOPED_TRACE(test.source);
        auto run = pass_driver_run(test.source);
        run->state.progress.expansion_depth = test.expansion_depth;
        if (test.register_equate) run->state.model.register_equates = {{"Other", 12}};
        // Where the source has an EQUR line, that line only supplies a name when the state is
        // built. The question is asked about the first statement, which must be an instruction
        // because its payload is dereferenced on the next lines.
        const Statement& statement = run->source->statements()[0];
        const InstructionLine line =
            instruction_line_of(*body_payload<InstructionBody>(statement.body), statement);
        EXPECT_EQ(instruction_parsed_again(run->state, line), test.parsed_again);
    }
}

// A register operand is checked against the text its span covers: the
// parse of one text is read against another of the same length.
TEST(PassDriverTest, RegisterOperandsAreReadAgainstTheirText) {
    struct RegisterTextCase {
        const char* source;
        const char* text;
        bool parsed_again;
    };
    // A rewritten text agrees when it names the same register, in whatever spelling: "r0" is D0
    // and "r9" is A1, since the address registers follow the eight data registers. The extra
    // newlines in the SWAP rows pad the source to the length of the text, which has more
    // characters on its line. An unclosed '(' joins nothing, so "d0(" is still read as D0.
    const RegisterTextCase cases[] = {
        {" move.l d0,a1\n", " move.l d0,a1\n", false},
        {" move.l d0,a1\n", " MOVE.L D0,A1\n", false},
        {" move.l d0,a1\n", " move.l d2,a1\n", true},
        {" move.l d0,a1\n", " move.l d0,a3\n", true},
        {" move.l d0,a1\n", " move.l r0,r9\n", false},
        {" move.l d0,a1\n", " move.l d0,x1\n", true},
        // A '(' after the register joins the text up to its ')'.
        {" swap d0\n\n\n", " swap d0()\n", true},
        {" swap d0\n\n", " swap d0(\n", false},
        // Address register groups: the base must be the parsed register.
        {" move.w (a0)+,-(a1)\n", " MOVE.W (A0)+,-(A1)\n", false},
        {" move.w (a0)+,-(a1)\n", " move.w (a2)+,-(a1)\n", true},
        {" move.w (a0)+,-(a1)\n", " move.w (a0)+,-(a3)\n", true},
        {" move.w 10(a0),(a1)\n", " move.w 10(a0),(a5)\n", true},
        {" move.w 10(a0),(a1)\n", " move.w 10(a4),(a1)\n", true},
        {" move.w 10(a0),(a1)\n", " move.w 10(a0),(a1)\n", false},
    };
    for (const RegisterTextCase& test : cases) {
        SCOPED_TRACE(test.text);
        auto run = pass_driver_run(test.source);
        // Exchanged after the parse, so the operands keep the registers and spans of the source
        // while their text is read from another string. Spans are offsets, which is why the two
        // strings must have the same length.
        run->state.progress.current_text = test.text;
        const Statement& statement = run->source->statements()[0];
        const InstructionLine line =
            instruction_line_of(*body_payload<InstructionBody>(statement.body), statement);
        EXPECT_EQ(instruction_parsed_again(run->state, line), test.parsed_again);
    }
}

// In an expansion every operand's text may hide a base register alias; one
// whose text holds no bracket group never does. The pass holds a register
// equate, so a doubtful line is parsed again.
TEST(PassDriverTest, ExpansionOperandsAreReadForBracketGroups) {
    struct GroupTextCase {
        const char* source;
        const char* text;
        bool parsed_again;
    };
    // The parsed operand "4" covers one character, which is "x" in the other text. Joined up to
    // the closing bracket it reads "x(q)", where "q" could be an alias, so the line is parsed
    // again. In "x(d0)" the group names a real register and leaves no doubt.
    const GroupTextCase cases[] = {
        {" tst.l 4\n", " tst.l x\n", false},
        {" tst.l #4\n", " tst.l #4\n", false},
        // A '(' after the span joins the text up to its ')'.
        {" tst.l 4\n\n\n", " tst.l x(q)\n", true},
        {" tst.l 4\n\n\n", " tst.l x(d0)\n", false},
    };
    for (const GroupTextCase& test : cases) {
        SCOPED_TRACE(test.text);
        auto run = pass_driver_run(test.source);
        run->state.progress.current_text = test.text;
        run->state.progress.expansion_depth = 1;
        // Needed for the rows that expect false to mean anything: with no alias in the pass, an
        // expansion line with an unknown base is left as parsed anyway, whatever its brackets
        // hold.
        run->state.model.register_equates = {{"Other", 12}};
        const Statement& statement = run->source->statements()[0];
        const InstructionLine line =
            instruction_line_of(*body_payload<InstructionBody>(statement.body), statement);
        EXPECT_EQ(instruction_parsed_again(run->state, line), test.parsed_again);
    }
}

TEST(PassDriverTest, IndexRegisterAgreesWithItsText) {
    PassState state = new_pass_state({}, "", "t.s", pass_driver_settings(Dialect::Vasm));
    state.model.register_equates.push_back({"Idx", 2});
    struct IndexTextCase {
        IndexKind kind;
        std::uint8_t reg;
        std::string_view name;
        const char* text;
        bool mismatch;
    };
    // A resolved index must be named by its text: "%r3@" still means D3 and "r9" means A1, but
    // "d33" does not count as D3, because the whole word is compared. An unresolved index is a
    // mismatch only if its name is now a register equate, found in any letter case, so "idx" asks
    // for a new parse and "other" does not.
    const IndexTextCase cases[] = {
        {IndexKind::Data, 3, "", "(4,a0,d3.w)", false},
        {IndexKind::Data, 3, "", "4(a0,%r3@)", false},
        {IndexKind::Data, 3, "", "(4,a0,cnt.w)", true},
        {IndexKind::Data, 3, "", "(4,a0,d33)", true},
        {IndexKind::Address, 1, "", "(4,a0,r9.l)", false},
        {IndexKind::Address, 1, "", "(4,a0,ptr.l)", true},
        {IndexKind::Unresolved, 0, "idx", "(4,a0,idx.w)", true},
        {IndexKind::Unresolved, 0, "other", "(4,a0,other.w)", false},
    };
    for (const IndexTextCase& test : cases) {
        SCOPED_TRACE(test.text);
        IndexRegister index;
        index.kind = test.kind;
        index.reg = test.reg;
        index.name = test.name;
        EXPECT_EQ(index_register_mismatch(state, index, test.text), test.mismatch);
    }
}

TEST(PassDriverTest, GasLineStartingWithAMacroNameIsACall) {
    auto run = pass_driver_run("twice 3\ntwice: nop\nother 3\n", Dialect::Gas);
    // The macro is defined after the source was parsed, so the parser could not know that the
    // first word of the line is a call. The definition may be empty, since the name decides the
    // matter.
    define_macro(run->state.model.macros, "twice", MacroDef{});
    const auto& statements = run->source->statements();
    ASSERT_EQ(statements.size(), 3u);
    auto call = reparse_gas_macro_line(run->state, statements[0], run->sink);
    ASSERT_TRUE(call);
    ASSERT_FALSE(call->empty());
    // The new statement has no label any more: the word that stood in the label column is now the
    // mnemonic. Its start still counts from the beginning of the whole source, so diagnostics keep
    // pointing at the right place.
    EXPECT_FALSE(call->front().head().present());
    EXPECT_EQ(call->front().start, 0u);
    // Written with a colon it stays a label; an unknown word is no call.
    EXPECT_FALSE(reparse_gas_macro_line(run->state, statements[1], run->sink));
    EXPECT_FALSE(reparse_gas_macro_line(run->state, statements[2], run->sink));
    // Other dialects keep their parse.
    auto vasm = pass_driver_run("twice 3\n");
    define_macro(vasm->state.model.macros, "twice", MacroDef{});
    EXPECT_FALSE(reparse_gas_macro_line(vasm->state, vasm->source->statements()[0], vasm->sink));
}

// A mnemonic-column word with bare-name operands, as the instruction
// processor receives it.
bool process_word(PassState& state, Diagnostics& sink, std::string_view word,
                  std::span<const Operand> operands) {
    // The line is put together without a statement, so the fields not set here keep their
    // defaults. The operands are handed over as a view, which is why the callers keep them in
    // vectors of their own. The call runs as in the final pass.
    InstructionLine line;
    line.mnemonic = word;
    line.operands = operands;
    return process_instruction_statement(state, line, true, sink);
}

TEST(PassDriverTest, DirectiveWordsInTheMnemonicColumn) {
    auto run = pass_driver_run("");
    std::vector<Operand> names;
    // The same kind of bare name can reach this point as a special register or as an absolute
    // address, depending on how the parser read it, and both have to be exported. The immediate
    // has no name to export and is passed over without a report.
    names.push_back(Operand::make(SpecialRegisterOperand{"one"}, {}));
    names.push_back(Operand::make(AbsoluteShortOperand{Expr::symbol("two")}, {}));
    names.push_back(Operand::make(ImmediateOperand{Expr::integer(1)}, {}));
    EXPECT_FALSE(process_word(run->state, run->sink, "XDEF", names));
    EXPECT_FALSE(process_word(run->state, run->sink, "run", {}));
    EXPECT_FALSE(process_word(run->state, run->sink, "txtlong", {}));
    EXPECT_EQ(section_pc(run->state.model.sections.text), 4u);
    std::vector<Operand> three;
    three.push_back(Operand::make(SpecialRegisterOperand{"three"}, {}));
    EXPECT_FALSE(process_word(run->state, run->sink, "globl", three));
    EXPECT_TRUE(run->sink.records.empty());
    for (const char* name : {"one", "two", "three"}) {
        SCOPED_TRACE(name);
        // The names were exported before any of them was defined. The export must therefore be
        // remembered by name and applied when the label appears, which is checked by defining each
        // one now.
        define_label(run->state.model.symbols, name, 0, SymSection::text(), false, 0, 0, run->sink,
                     "t.s", false, false);
        const Symbol* symbol = lookup_symbol(run->state.model.symbols, name);
        ASSERT_NE(symbol, nullptr);
        EXPECT_TRUE(symbol->exported);
    }
}

// "align n" as an instruction statement (ALIGN in the mnemonic column).
Statement align_word_statement(std::int64_t count) {
    InstructionBody body;
    body.mnemonic = "align";
    std::vector<Operand> operands;
    // A bare number in an operand column is an absolute address to the instruction parser, so the
    // count arrives as an address operand and not as an immediate. The directive has to read it
    // from there.
    operands.push_back(Operand::make(AbsoluteOperand{Expr::integer(count)}, {}));
    body.operands = std::move(operands);
    return Statement(make_body(std::move(body)), Label{}, 0, 0);
}

TEST(PassDriverTest, AlignWordFollowsTheDialectRule) {
    struct AlignWordCase {
        Dialect dialect;
        std::uint32_t pc;
    };
    // The count means different things. Devpac takes it as a power of two, so 5 aligns to 32 and
    // moves location 4 to 32. In GNU syntax it is the alignment itself, so 4 moves to 5, the next
    // multiple of 5.
    const AlignWordCase cases[] = {{Dialect::Devpac3, 32}, {Dialect::Gas, 5}};
    Statement align = align_word_statement(5);
    for (const AlignWordCase& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.dialect));
        auto run = pass_driver_run("", test.dialect);
        for (bool pass2 : {false, true}) {
            // Running a pass over the empty source resets the sections. Without it the second
            // round would begin at the location the first one ended at, not at zero.
            run_statement_pass(run->state, pass2, run->sink);
            ASSERT_TRUE(reserve_space(run->state.model.sections, 4));
            execute_statement(run->state, align, pass2, run->sink);
            EXPECT_EQ(section_pc(run->state.model.sections.text), test.pc);
        }
        EXPECT_TRUE(run->sink.records.empty());
    }
}

TEST(PassDriverTest, SmallAlignmentIsRecordedAsADecisionInBothPasses) {
    // ALIGN 1 is an alignment to 2 in Devpac: too small for the tape's
    // alignment request, so its bytes are a layout decision.
    auto run = pass_driver_run("", Dialect::Devpac3);
    Statement align = align_word_statement(1);
    for (bool pass2 : {false, true}) {
        run_statement_pass(run->state, pass2, run->sink);
        // The reservation that asks for decisions turns recording on.
        run->state.progress.recording = true;
        // One byte makes the location odd, so the alignment to 2 has exactly one byte of padding
        // to add. That is the 1 expected as the value of the decision.
        ASSERT_TRUE(reserve_space(run->state.model.sections, 1));
        execute_statement(run->state, align, pass2, run->sink);
    }
    EXPECT_TRUE(run->sink.records.empty());
    ASSERT_EQ(run->state.layout.pass1_decisions.size(), 1u);
    EXPECT_EQ(run->state.layout.pass1_decisions[0].kind, decision_layout);
    EXPECT_EQ(run->state.layout.pass1_decisions[0].first, 1u);
    EXPECT_EQ(run->state.layout.pass1_decisions, final_pass_decisions(run->state));
}

// Pass 2 counts the decisions that repeat pass 1's instead of copying
// them: the list it reads as, and whether it repeats pass 1, are those of
// the decisions taken, wherever the two passes part.
TEST(PassDriverTest, FinalPassDecisionsReadAsTakenWhereverThePassesPart) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> pass1;
        std::vector<std::uint32_t> pass2;
        std::size_t kept;  // pass 2's decisions held as records
    };
    // Only the leading run of equal decisions is counted instead of stored. From the first
    // difference on everything is kept, even what would match again: for {1, 2, 3, 4} against {1,
    // 9, 3, 4} the 1 is counted and 9, 3 and 4 are held. A pass 2 that stops early stores nothing,
    // yet does not repeat pass 1.
    const Case cases[] = {
        {"the same", {1, 2, 3}, {1, 2, 3}, 0},
        {"none in either", {}, {}, 0},
        {"none in pass 2", {1, 2}, {}, 0},
        {"pass 2 stops early", {1, 2, 3}, {1, 2}, 0},
        {"pass 2 goes on", {1, 2}, {1, 2, 3}, 1},
        {"parts at the first", {1, 2}, {2, 1}, 2},
        {"parts, then repeats again", {1, 2, 3, 4}, {1, 9, 3, 4}, 3},
    };
    const auto decision = [](std::uint32_t first) {
        PassDecision made;
        made.kind = decision_layout;
        made.first = first;
        return made;
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // A bare state is enough, because the decisions are appended directly and no pass runs. It
        // is new for each case, as both the counted and the stored decisions would otherwise carry
        // over.
        PassState state;
        std::vector<PassDecision> taken;
        for (const std::uint32_t first : test.pass1) {
            append_decision(state, false, decision(first));
        }
        for (const std::uint32_t first : test.pass2) {
            append_decision(state, true, decision(first));
            // Keeps the plain list beside the shortened one, so that the list put together from
            // the counted part and the stored part can be compared with what was really appended.
            taken.push_back(decision(first));
        }
        EXPECT_EQ(final_pass_decisions(state), taken);
        // Repeating means the same decisions and the same number of them. A pass 2 that is a mere
        // beginning of pass 1, or that goes on after it, is not a repeat.
        EXPECT_EQ(final_pass_repeats_decisions(state), test.pass1 == test.pass2);
        EXPECT_EQ(state.layout.pass2_decisions.size(), test.kept);
    }
}

TEST(PassDriverTest, WiderAlignmentGoesToTheTapeInstead) {
    auto run = pass_driver_run("", Dialect::Devpac3);
    run_statement_pass(run->state, false, run->sink);
    ASSERT_TRUE(reserve_space(run->state.model.sections, 4));
    // Set after the pass, as in the test of the small alignment, and before the statement whose
    // request is to be recorded.
    run->state.progress.recording = true;
    execute_statement(run->state, align_word_statement(5), false, run->sink);
    const auto& entries = run->state.layout.tape.entries;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(tape_entry_request(run->state.layout.tape, entries[0]).align, 32u);
    // ALIGN 5 in Devpac asks for 2 to the power 5, that is 32, so from location 4 the entry takes
    // 32 - 4 = 28 bytes. The tape keeps the requested alignment as well as the size, because the
    // size alone would hold only for this location.
    EXPECT_EQ(entries[0].size, 28);
    EXPECT_EQ(entries[0].location, 4);
    EXPECT_TRUE(run->state.layout.pass1_decisions.empty());
    // The request waits in the state only until the entry takes it over. If it stayed there, it
    // could attach itself to a later entry that asked for no alignment.
    EXPECT_EQ(run->state.layout.pending_tape_alignment, PendingTapeAlignment{});
}

TEST(PassDriverTest, CodeStartsOnAWordBoundary) {
    // An instruction at the start of a section or after code is already in
    // place; one after an odd byte is padded. While recording, each leaves
    // the bytes it added (none too) as a layout decision, in both passes
    // alike, and the section is word-aligned.
    auto run = pass_driver_run("a: nop\n dc.b 1\nb: nop\nc: nop\n");
    const std::span<const Statement> statements = run->source->statements();
    for (bool pass2 : {false, true}) {
        SCOPED_TRACE(pass2);
        // Does the resets alone, so the test can turn on recording and look at the untouched
        // section before it executes the statements itself.
        begin_statement_pass(run->state, pass2);
        run->state.progress.recording = true;
        EXPECT_EQ(run->state.model.sections.text.alignment, 0u);
        for (const Statement& statement : statements) {
            execute_statement(run->state, statement, pass2, run->sink);
        }
        const Section& text = run->state.model.sections.text;
        EXPECT_EQ(text.alignment, 2u);
        EXPECT_EQ(section_pc(text), 8u);
        // The first NOP takes bytes 0 and 1 and the DC.B byte 2. Byte 3 is padding, so "b" must be
        // bound after the padding at 4 and not before it at 3, and "c" follows directly at 6.
        for (const auto& [name, value] : {std::pair{"a", 0}, {"b", 4}, {"c", 6}}) {
            SCOPED_TRACE(name);
            const Symbol* symbol = lookup_symbol(run->state.model.symbols, name);
            ASSERT_NE(symbol, nullptr);
            EXPECT_EQ(symbol->value, value);
        }
    }
    EXPECT_TRUE(run->sink.records.empty());
    std::vector<std::uint32_t> padding;
    // Other kinds of decisions may stand in the list too, so the layout ones are picked out. The
    // three belong to "a", "b" and "c" in this order: nothing, one byte, nothing.
    for (const PassDecision& decision : run->state.layout.pass1_decisions) {
        if (decision.kind == decision_layout) {
            padding.push_back(decision.first);
        }
    }
    EXPECT_EQ(padding, (std::vector<std::uint32_t>{0, 1, 0}));
    EXPECT_EQ(run->state.layout.pass1_decisions, final_pass_decisions(run->state));
}

TEST(PassDriverTest, OpsynChainsFromAHandFilledTable) {
    OpsynAliasMap chain;
    // The table has 17 links, from W0 to w17, with keys in upper case and targets in lower case,
    // so every step also depends on the lookup folding the case. The expected "w16" is the word
    // reached after 16 steps, where the walk stops although one more link exists.
    for (int i = 0; i < 17; ++i) {
        chain[fmt::format("W{}", i)] = fmt::format("w{}", i + 1);
    }
    auto long_chain = resolve_opsyn_chain(chain, "w0");
    ASSERT_TRUE(long_chain);
    EXPECT_EQ(long_chain->mnemonic, "w16");

    // A cycle has to end with some word instead of looping. From "A" an even number of steps leads
    // back to "a", which fits the limit of 16 seen above.
    OpsynAliasMap cycle{{"A", "b"}, {"B", "a"}};
    auto cyclic = resolve_opsyn_chain(cycle, "A");
    ASSERT_TRUE(cyclic);
    EXPECT_EQ(cyclic->mnemonic, "a");

    // A target may carry a size, which is split off: "move.l" gives the mnemonic "move" and the
    // size long. A word without an entry gives no result, rather than the word itself, so callers
    // can tell that nothing was replaced.
    OpsynAliasMap sized{{"MV", "move.l"}};
    auto resolved = resolve_opsyn_chain(sized, "mv");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->mnemonic, "move");
    EXPECT_EQ(resolved->size, m68k::OpSize::Long);
    EXPECT_FALSE(resolve_opsyn_chain(sized, "nop"));
}

TEST(PassDriverTest, BareWordMapsOnlyToOperandLessInstructions) {
    auto run = pass_driver_run("back\nmv\n");
    // Both words stand alone in the first column, where they could just as well be labels. "back"
    // stands for RTS, which is complete without operands, so it becomes an instruction. "mv"
    // stands for MOVE, which is not, so the line keeps its parse.
    run->state.settings.opsyn_aliases = OpsynAliasMap{{"BACK", "rts"}, {"MV", "move"}};
    const auto& statements = run->source->statements();
    ASSERT_EQ(statements.size(), 2u);
    auto back = resolve_opsyn_statement(run->state, statements[0]);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, "rts");
    EXPECT_FALSE(resolve_opsyn_statement(run->state, statements[1]));
}

TEST(PassDriverTest, RegisterMentions) {
    struct MentionCase {
        const char* text;
        std::uint8_t reg;
        bool found;
    };
    // The number is that of an address register, so "r9" mentions 1 and "r15" and "sp" mention 7,
    // while "r1" is a data register and does not mention 1. Names are compared as whole words:
    // "a12" is not A1 and "sp2" is not the stack pointer.
    const MentionCase cases[] = {
        {"-(sp)", 7, true},  {"%sp@", 7, true},      {"(r9)", 1, true},  {"d0.w,a1.l", 1, true},
        {"sp2", 7, false},   {"a12", 1, false},      {"(r15)+", 7, true}, {"(a7)", 7, true},
        {"(r10)", 2, true},  {"(r1)", 1, false},
    };
    for (const MentionCase& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(mentions_register(test.text, test.reg), test.found);
    }
    const std::string_view names[] = {"BASE"};
    for (std::string_view text : {"base.w", "Base", "(base,a0)"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(text_mentions_any_name(text, 0, static_cast<std::uint32_t>(text.size()), names));
    }
    EXPECT_FALSE(text_mentions_any_name("base2", 0, 5, names));
    // A span whose start lies behind its end mentions nothing and must not be used to cut the
    // text.
    EXPECT_FALSE(text_mentions_any_name("base", 2, 1, names));
}

TEST(PassDriverTest, DispatchRulesOfTheSharedKinds) {
    auto run = pass_driver_run("");
    StatementList statements;
    // An EQU that names nothing, END, ORG and a GOTO target change nothing.
    statements.push_back(pass_driver_statement(make_body(EquateBody{0, {}, Expr::integer(5)})));
    statements.push_back(pass_driver_statement(make_body(EndBody{})));
    statements.push_back(pass_driver_statement(make_body(OrgBody{nullptr, Expr::integer(0x100)})));
    statements.push_back(pass_driver_statement(make_body(ColonNameBody{})));
    for (const Statement& statement : statements) {
        SCOPED_TRACE(static_cast<int>(statement.kind()));
        execute_directive(run->state, statement, false, run->sink);
        EXPECT_TRUE(run->sink.records.empty());
        // The ORG to 0x100 is the row this check is for: carried out here, it would move the
        // location away from zero.
        EXPECT_EQ(current_location(run->state.model.sections), 0u);
        EXPECT_TRUE(run->state.model.symbols.symbols.empty());
    }
}

} // namespace
} // namespace asm_core

namespace asm_core {
namespace {

TEST(PassDriverTest, OperandTextOfASpan) {
    struct OperandTextCase {
        Dialect dialect;
        const char* line;
        std::uint32_t start;
        std::uint32_t end;
        const char* text;
    };
    // The span may be shorter or longer than the operand. "4" grows to "4(a0)", but a blank before
    // the bracket or a missing ')' stops that. "d0 ;" is cut at the comment, while the '*' inside
    // "a*2" does not start one. A leading '#' begins a comment in GNU syntax, so the operand there
    // is found but empty.
    const OperandTextCase cases[] = {
        {Dialect::Vasm, " move.l 4(a0),d0", 8, 9, "4(a0)"},
        {Dialect::Devpac3, "#4", 0, 2, "#4"},
        {Dialect::Gas, "#4", 0, 2, ""},
        {Dialect::Vasm, " tst.w d0 ; count", 7, 11, "d0"},
        {Dialect::Vasm, " dc.l a*2", 6, 9, "a*2"},
        {Dialect::Vasm, " lea x (a0)", 5, 6, "x"},
        {Dialect::Vasm, " lea x(a0", 5, 6, "x"},
    };
    for (const OperandTextCase& test : cases) {
        SCOPED_TRACE(test.line);
        PassState state = new_pass_state({}, test.line, "t.s", pass_driver_settings(test.dialect));
        auto found = statement_operand_text(state, test.start, test.end);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->text, test.text);
    }
    PassState utf8 = new_pass_state({}, "\xC3\xA9x", "t.s", pass_driver_settings(Dialect::Vasm));
    // The first character takes two bytes, so offset 1 lies in its middle and no text can be cut
    // there. The result is absent, which callers can tell from an operand that is present but
    // empty.
    EXPECT_FALSE(statement_operand_text(utf8, 1, 2));
}

TEST(PassDriverTest, UnresolvedBaseNames) {
    PassState state = new_pass_state({}, "", "t.s", pass_driver_settings(Dialect::Vasm));
    define_absolute_symbol(state.model.symbols, "known", 4, 0, 0);
    state.model.register_equates.push_back({"Frame", 13});
    struct BaseNameCase {
        const char* text;
        const char* name;  // null: none
    };
    // A name is reported only where it could still turn out to be a base register. "known" is a
    // symbol, "frame" is found as the equate "Frame" in another letter case, and "r12" and "sp"
    // are registers. An immediate is not searched for bases, while a name inside an inner square
    // bracket is.
    const BaseNameCase cases[] = {
        {"(base,d0.w)", "base"},  {"#(base,d0.w)", nullptr}, {"(4,a0)", nullptr},
        {"(known,a0)", nullptr},  {"(frame,d1)", nullptr},   {"8(r12,sp)", nullptr},
        {"([ptr,a0],d1)", "ptr"}, {"d0", nullptr},
    };
    for (const BaseNameCase& test : cases) {
        SCOPED_TRACE(test.text);
        auto name = find_unresolved_base_name(state, test.text);
        if (test.name == nullptr) {
            EXPECT_FALSE(name);
        } else {
            ASSERT_TRUE(name);
            EXPECT_EQ(*name, test.name);
        }
    }
}

TEST(PassDriverTest, BracketedNamesOfStringDefinitions) {
    // Views into this text: "[name]" right after a quote is literal text.
    const std::string text = "[greet] [other] '[greet]' [.loc] [] [greet";
    PassState state = new_pass_state({}, text, "t.s", pass_driver_settings(Dialect::Devpac3));
    state.model.global_scope = "glob";
    {
        // The guard gives access to the shared definitions and lives just for this block, so it is
        // gone before the lookups below read them.
        DefinitionGuard guard = lock_definitions(state.model.setstr_state);
        record_value_definition(*guard, "greet", false, "", StringValue::from_bytes("hello"));
        // A local definition is recorded without its dot, together with the label it belongs to.
        // That label must equal the scope set above, or "[.loc]" would not find it.
        record_value_definition(*guard, "loc", true, "glob", StringValue::from_bytes("inner"));
    }
    // Off until some string definition exists.
    EXPECT_FALSE(lookup_bracket_string(state, std::string_view(text).substr(0, 7)));
    state.model.shared_definitions_enabled = true;
    struct BracketCase {
        std::size_t at;
        std::size_t length;
        const char* found;  // null: the operand stays as written
    };
    // The rows that find nothing differ in their reason: at 8 the name has no definition, at 17
    // the bracket follows a quote, at 33 the name is empty, and at 36 the closing bracket is
    // missing.
    const BracketCase cases[] = {
        {0, 7, "hello"},    {8, 7, nullptr},  {17, 7, nullptr},
        {26, 6, "inner"},   {33, 2, nullptr}, {36, 6, nullptr},
    };
    for (const BracketCase& test : cases) {
        // Cut from the text the state was built with, not written as a separate string, because
        // the character before the bracket decides whether it is literal text.
        std::string_view written = std::string_view(text).substr(test.at, test.length);
        SCOPED_TRACE(written);
        auto found = lookup_bracket_string(state, written);
        if (test.found == nullptr) {
            EXPECT_FALSE(found);
        } else {
            ASSERT_TRUE(found);
            EXPECT_EQ(*found, test.found);
        }
    }
}

// Each condition is shown by a symbol its arm defines. With "[greet]" replaced, IFC compares
// "hello" with "hello" and "same" is defined. "[blank]" as written would be text enough for IFNB,
// so "full" stays undefined only because the name was looked up. The definitions are added after
// the parse, so the lookup belongs to the pass.
TEST(PassDriverTest, ConditionTextsLookUpBracketedNames) {
    auto run = pass_driver_run("\tifc [greet],hello\nsame equ 1\n\tendc\n"
                               "\tifnb [blank]\nfull equ 1\n\tendc\n",
                               Dialect::Devpac3);
    {
        DefinitionGuard guard = lock_definitions(run->state.model.setstr_state);
        record_value_definition(*guard, "greet", false, "", StringValue::from_bytes("hello"));
        record_value_definition(*guard, "blank", false, "", StringValue::from_bytes(""));
    }
    run->state.model.shared_definitions_enabled = true;
    run_statement_pass(run->state, false, run->sink);
    EXPECT_TRUE(run->sink.records.empty());
    EXPECT_NE(lookup_symbol(run->state.model.symbols, "same"), nullptr);
    EXPECT_EQ(lookup_symbol(run->state.model.symbols, "full"), nullptr);
}

TEST(PassDriverTest, AlcyonListsWhereInstructionsStart) {
    const char* source = "\tmoveq\t#1,d0\n\tdc.b\t1\n\tmove.l\td0,d1\n\tnop\n"
                         "\tdata\n\tdc.w\t2\n\tnop\n";
    struct OffsetCase {
        Dialect dialect;
        std::vector<std::uint32_t> text;
        std::vector<std::uint32_t> data;
    };
    // The DC.B leaves the next instruction to be evened to offset 4.
    const OffsetCase cases[] = {
        {Dialect::Alcyon, {0, 4, 6}, {2}},
        {Dialect::Vasm, {}, {}},
    };
    for (const OffsetCase& test : cases) {
        SCOPED_TRACE(dialect_index(test.dialect));
        auto run = pass_driver_run(source, test.dialect);
        // Both passes run, yet each offset is expected once, so the final pass has to begin its
        // lists anew.
        run_both_passes(*run);
        EXPECT_TRUE(run->sink.records.empty());
        // MOVEQ starts at 0 and the DC.B at 2, which is data and is not listed. After one byte of
        // padding the MOVE stands at 4 and the NOP at 6. The data section counts from its own
        // start, where the DC.W puts its NOP at 2.
        EXPECT_EQ(run->state.model.sections.text.extra_offsets, test.text);
        EXPECT_EQ(run->state.model.sections.data.extra_offsets, test.data);
    }
}

TEST(PassDriverTest, SymbolDirectiveNamesQualifyLocalNames) {
    PassState state = new_pass_state({}, "", "t.s", pass_driver_settings(Dialect::Vasm));
    state.model.global_scope = "glob";
    // The dot is taken off before the name is joined to the scope. A single dot has no name after
    // it and stays as it is, like a name without a dot.
    EXPECT_EQ(qualify_symbol_name(state, ".part"), qualified_local_name("glob", "part", false));
    EXPECT_EQ(qualify_symbol_name(state, "plain"), "plain");
    EXPECT_EQ(qualify_symbol_name(state, "."), ".");
}

} // namespace
} // namespace asm_core
