// Runs parsed sources through pass 1 and the final pass and looks at what
// conditional blocks, macros, repeats and loops executed: PRINT texts,
// messages, decisions and outcome records.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "asm-core/src/driver/assemble_in_memory.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/passes/macro_exec.hpp"
#include "asm-core/src/passes/opsyn_reparse.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/tests/support/execution_test_support.hpp"

namespace asm_core {
namespace {

using execution_testing::block_messages;
using execution_testing::block_run;
using execution_testing::BlockRun;
using execution_testing::count_decisions;
using execution_testing::queued_host_texts;
using execution_testing::run_block_passes;

// What a source printed, and the messages of each pass.
struct BlockOutcomeCase {
    Dialect dialect;
    std::string text;
    std::vector<std::string> prints;
    std::vector<std::string> pass1_messages;
    std::vector<std::string> pass2_messages;
};

void check_block_outcomes(const std::vector<BlockOutcomeCase>& cases) {
    for (const BlockOutcomeCase& entry : cases) {
        SCOPED_TRACE(entry.text);
        auto run = block_run(entry.text, entry.dialect);
        ASSERT_EQ(block_messages(run->source->sink), std::vector<std::string>{});
        run_block_passes(*run);
        EXPECT_EQ(queued_host_texts(run->state), entry.prints);
        EXPECT_EQ(block_messages(run->pass1), entry.pass1_messages);
        EXPECT_EQ(block_messages(run->pass2), entry.pass2_messages);
    }
}

TEST(BlockExecutionTest, ConditionalArms) {
    check_block_outcomes({
        // A value that is no integer fails every numeric test.
        {Dialect::Vasm, "\tif undefined_name\n\tprint \"then\"\n\telse\n\tprint \"else\"\n\tendif\n",
         {"else"}, {}, {}},
        {Dialect::Vasm, "\tifeq undefined_name\n\tprint \"then\"\n\telse\n\tprint \"else\"\n\tendif\n",
         {"else"}, {}, {}},
        {Dialect::Vasm, "\tifgt 2-1\n\tprint \"then\"\n\telse\n\tprint \"else\"\n\tendif\n",
         {"then"}, {}, {}},
        // The arm not taken reports nothing, not even its parse errors.
        {Dialect::Vasm, "\tif 0\n\tfail never\n\tendif\n", {}, {}, {}},
        {Dialect::Vasm, "\tif 0\n\tmove.l ((,d0\n\tendif\n", {}, {}, {}},
        // Texts compare byte for byte.
        {Dialect::Devpac3, "\tifc 'abc','ABC'\n\tprint \"same\"\n\telse\n\tprint \"differ\"\n\tendc\n",
         {"differ"}, {}, {}},
        {Dialect::Devpac3, "\tifb '   '\n\tprint \"blank\"\n\telse\n\tprint \"text\"\n\tendc\n",
         {"blank"}, {}, {}},
        // In Madmac and Rmac a condition's Not is logical.
        {Dialect::Madmac, "\tif ~1\n\tprint \"then\"\n\telse\n\tprint \"else\"\n\tendif\n",
         {"else"}, {}, {}},
        {Dialect::Vasm, "\tif ~1\n\tprint \"then\"\n\telse\n\tprint \"else\"\n\tendif\n",
         {"then"}, {}, {}},
        {Dialect::Vasm, "\tifd here\n\tprint \"defined\"\n\tendif\nhere:\n\tifd here\n\tprint \"now\"\n\tendif\n",
         {"now"}, {}, {}},
    });
}

TEST(BlockExecutionTest, ConditionOutcomesAreDecisionsInBothPasses) {
    auto run = block_run("\tif 1\n\tnop\n\tendif\n\tif 0\n\tnop\n\tendif\n");
    run_block_passes(*run);
    EXPECT_EQ(run->state.layout.pass1_decisions, final_pass_decisions(run->state));
    ASSERT_EQ(count_decisions(final_pass_decisions(run->state), decision_condition), 2u);
    EXPECT_EQ(final_pass_decisions(run->state).front().flag, 1);
    EXPECT_TRUE(run->state.control.open_path_depths.empty());
}

TEST(BlockExecutionTest, NestedConditionsInARepeatGetAPathPerIteration) {
    auto run = block_run("\trept 3\n\tif 1\n\tif 0\n\tendif\n\tendif\n\tendr\n");
    run_block_passes(*run);
    // Two conditions per iteration, each under its own path.
    EXPECT_EQ(run->state.control.conditional_outcomes.size(), 6u);
}

TEST(BlockExecutionTest, RepeatCounts) {
    check_block_outcomes({
        {Dialect::Vasm, "\trept 0\n\tprint \"x\"\n\tendr\n", {}, {}, {}},
        {Dialect::Vasm, "\trept -5\n\tprint \"x\"\n\tendr\n", {}, {}, {}},
        {Dialect::Vasm, "\trept 3\n\tprint \"x\"\n\tendr\n", {"x", "x", "x"}, {}, {}},
        {Dialect::Vasm, "\trept 1048577\n\tprint \"x\"\n\tendr\n", {},
         {"REPT count too large"}, {"REPT count too large"}},
        // A line-form REPEAT ... UNTIL outside GenPC is counted by its UNTIL.
        {Dialect::Vasm, "\trepeat\n\tprint \"x\"\n\tuntil 3\n", {"x", "x", "x"}, {}, {}},
        {Dialect::Vasm, "\tirp v\n\tprint \"x\"\n\tendr\n", {}, {}, {}},
    });
}

TEST(BlockExecutionTest, LargestRepeatCountRuns) {
    auto run = block_run("\trept 1048576\n\tendr\n");
    run_block_passes(*run);
    EXPECT_TRUE(run->pass1.records.empty());
    // One step of the invocation counter per iteration after the first.
    EXPECT_EQ(run->state.model.macros.invocation_counter, 1048575u);
}

TEST(BlockExecutionTest, LoopLimits) {
    check_block_outcomes({
        {Dialect::Genpc, "\twhile 1 {\n\t}\n", {}, {"WHILE iteration limit exceeded"},
         {"WHILE iteration limit exceeded"}},
        {Dialect::Genpc, "\trepeat {\n\t} until 0\n", {},
         {"REPEAT … UNTIL iteration limit exceeded"}, {"REPEAT … UNTIL iteration limit exceeded"}},
    });
}

TEST(BlockExecutionTest, IrpcRunsOneIterationPerCharacter) {
    auto run = block_run("\tirpc c,abc\n\tprint \"\\c\"\n\tendr\n");
    run_block_passes(*run);
    EXPECT_EQ(queued_host_texts(run->state), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(count_decisions(run->state.layout.pass1_decisions, decision_iteration), 3u);
    EXPECT_EQ(run->state.layout.pass1_decisions, final_pass_decisions(run->state));
}

// Nested repeats multiply their counts; the pass stops at its budget of
// execution steps and says so once.
TEST(BlockExecutionTest, NestedRepeatsStopAtTheStatementBudget) {
    auto run = block_run("\trept 1048576\n\trept 1048576\n\tendr\n\tendr\n\tprint \"after\"\n");
    run_block_passes(*run);
    const std::vector<std::string> expected = {
        "statement execution budget exceeded: nested repeats or macro calls run too long"};
    EXPECT_EQ(block_messages(run->pass1), expected);
    EXPECT_EQ(block_messages(run->pass2), expected);
    EXPECT_TRUE(run->state.control.host_output.empty());
}

// The allowance is the base and what the source's own statements cost
// once, nested bodies included, so a long source always runs whole; a
// statement pays more for every few expansion frames open around it.
TEST(BlockExecutionTest, BudgetGrowsWithTheSourceAndChargesNesting) {
    auto run = block_run("\tnop\n\trept 2\n\tnop\n\tendr\n");
    // NOP, REPT and the NOP of its body at least.
    const std::uint64_t source = run->state.control.source_steps;
    EXPECT_GE(source, 3 * statement_steps);
    ExecutionControl& control = run->state.control;
    Diagnostics sink = default_diagnostics();
    control.execution_steps = base_execution_steps + source - 1;
    EXPECT_TRUE(charge_execution(run->state, 1, 0, 0, sink));
    EXPECT_FALSE(charge_execution(run->state, 1, 0, 0, sink));
    EXPECT_FALSE(charge_execution(run->state, 1, 0, 0, sink));
    EXPECT_EQ(block_messages(sink),
              std::vector<std::string>{
                  "statement execution budget exceeded: nested repeats or macro calls run too long"});
    EXPECT_TRUE(execution_halted(run->state));

    auto nested = block_run("\tnop\n");
    nested->state.progress.frames.resize(4 * frames_per_step);
    Diagnostics quiet = default_diagnostics();
    EXPECT_TRUE(admit_statement_execution(nested->state, 0, 16, quiet));
    EXPECT_EQ(nested->state.control.execution_steps, statement_cost(0, 16) + 4);
}

// A text expanded inside a loop or another expansion costs steps; a call
// the source makes directly does not.
TEST(BlockExecutionTest, ExpansionsAreChargedWhereTheyCanRepeat) {
    const std::string definition = "m\tmacro\n\tnop\n\tendm\n";
    auto direct = block_run(definition + "\tm\n");
    run_block_passes(*direct);
    auto looped = block_run(definition + "\trept 1\n\tm\n\tendr\n");
    run_block_passes(*looped);
    // The loop adds its REPT and one iteration, the expansion its setup
    // and at least a step for its bytes.
    const std::uint64_t loop_only = statement_steps + iteration_steps;
    EXPECT_GE(looped->state.control.execution_steps,
              direct->state.control.execution_steps + loop_only + expansion_steps + 1);
}

TEST(BlockExecutionTest, MacroCallsAndExits) {
    check_block_outcomes({
        {Dialect::Vasm, "m\tmacro\n\tprint \"in m\"\n\tendm\n\tm\n\tm\n", {"in m", "in m"}, {}, {}},
        // MEXIT inside a WHILE inside a macro ends both.
        {Dialect::Genpc,
         "m\tmacro {\n\twhile 1 {\n\tprint \"loop\"\n\tmexit\n\t}\n\tprint \"after loop\"\n}\n"
         "\tm\n\tprint \"next\"\n",
         {"loop", "next"}, {}, {}},
        {Dialect::Vasm, "\tmexit\n", {}, {"MEXIT/EXITM outside macro expansion"},
         {"MEXIT/EXITM outside macro expansion"}},
        {Dialect::Rmac, "\tgoto done\n", {}, {"GOTO done outside macro expansion"},
         {"GOTO done outside macro expansion"}},
        // A forward GOTO skips to its target line.
        {Dialect::Rmac, "m\tmacro\n\tgoto done\n\tprint \"skipped\"\n:done\n\tprint \"done\"\n\tendm\n\tm\n",
         {"done"}, {}, {}},
        // A target of the caller's macro is not the inner macro's.
        {Dialect::Rmac,
         "inner\tmacro\n\tgoto done\n\tendm\nouter\tmacro\n\tinner\n:done\n\tprint \"done\"\n\tendm\n"
         "\touter\n",
         {"done"}, {"undefined GOTO target 'done'"}, {"undefined GOTO target 'done'"}},
        {Dialect::Rmac, "m\tmacro\n:top\n\tgoto top\n\tendm\n\tm\n", {},
         {"RMAC GOTO iteration limit exceeded"}, {"RMAC GOTO iteration limit exceeded"}},
        {Dialect::Rmac, "\tundefmac m\nm\tmacro\n\tprint \"m\"\n\tendm\n\tundefmac m\n\tifmacrod m\n"
                        "\tprint \"still\"\n\tendif\n",
         {}, {}, {}},
    });
}

// A call statement built for a macro not defined yet: skipped without a
// word in pass 1, an error in the final pass.
TEST(BlockExecutionTest, CallOfAnUndefinedMacro) {
    auto run = block_run("");
    const Statement call(make_body(MacroExpansionBody{"m", {}}), Label{}, 0, 1);
    run_statement_pass(run->state, false, run->pass1);
    execute_statement(run->state, call, false, run->pass1);
    EXPECT_EQ(block_messages(run->pass1), std::vector<std::string>{});
    run_statement_pass(run->state, true, run->pass2);
    execute_statement(run->state, call, true, run->pass2);
    EXPECT_EQ(block_messages(run->pass2), std::vector<std::string>{"undefined macro 'm'"});
}

TEST(BlockExecutionTest, SelfRecursiveMacroStopsAtTheInnermostCall) {
    auto run = block_run("m\tmacro\n\tprint \"level\"\n\tm\n\tendm\n\tm\n");
    run_block_passes(*run);
    EXPECT_EQ(block_messages(run->pass1),
              std::vector<std::string>{"macro 'm' exceeded recursion limit of 32"});
    // 32 expansions ran (each holds the nested calls the expander unrolls
    // in place), the 33rd was refused.
    EXPECT_EQ(count_decisions(run->state.layout.pass1_decisions, decision_iteration), 32u);
    EXPECT_EQ(run->state.progress.expansion_depth, 0u);
}

// A call at the nesting limit is refused whatever its form, even for a name
// no macro has; the calls of statements and instructions and the ALIGN hook
// name the limit, a head word alone and the other hooks do not.
TEST(BlockExecutionTest, CallsAtTheNestingLimitAreRefusedInEveryForm) {
    struct RefusedCallCase {
        MacroCallForm form;
        std::string_view name;
        std::string message;
    };
    const RefusedCallCase cases[] = {
        {MacroCallForm::Call, "m", "macro 'm' exceeded recursion limit of 32"},
        {MacroCallForm::Mnemonic, "nothing", "macro 'nothing' exceeded recursion limit of 32"},
        {MacroCallForm::Candidate, "m", "macro 'm' exceeded recursion limit"},
        {MacroCallForm::Hook, "ALIGN", "macro 'ALIGN' exceeded recursion limit of 32"},
        {MacroCallForm::Hook, "FAIL", "macro 'FAIL' exceeded recursion limit"},
    };
    for (const RefusedCallCase& entry : cases) {
        SCOPED_TRACE(entry.message);
        auto run = block_run("m\tmacro\n\tnop\n\tendm\n");
        run_statement_pass(run->state, false, run->pass1);
        run->state.progress.expansion_depth = expansion_nesting_limit;
        MacroCallRequest request;
        request.name = entry.name;
        request.form = entry.form;
        EXPECT_EQ(invoke_macro(run->state, request, false, run->pass1), InvocationOutcome::Refused);
        EXPECT_EQ(block_messages(run->pass1), std::vector<std::string>{entry.message});
    }
    // An instruction no encoder took, with operands, is refused the same way.
    auto run = block_run("\tm d0,(a0)+\n");
    const auto* instruction = testing_support::instruction_of(run->source->statements().front());
    ASSERT_NE(instruction, nullptr);
    run->state.progress.expansion_depth = expansion_nesting_limit;
    EXPECT_TRUE(offer_mnemonic_macro(run->state, "m", std::nullopt, instruction->operands, 0, 1,
                                     false, run->pass1));
    EXPECT_EQ(block_messages(run->pass1),
              std::vector<std::string>{"macro 'm' exceeded recursion limit of 32"});
}

TEST(BlockExecutionTest, ErrorsInABodyAreReportedAtTheOutermostCall) {
    const std::string text = "m1\tmacro\n\tfail \"inner\"\n\tendm\nm2\tmacro\n\tm1\n\tendm\n\tm2\n";
    auto run = block_run(text, Dialect::Devpac3);
    run_block_passes(*run);
    ASSERT_EQ(block_messages(run->pass1), std::vector<std::string>{"fail: inner"});
    auto call = static_cast<std::uint32_t>(text.rfind("\tm2") + 1);
    EXPECT_EQ(run->pass1.records.front().start, call);
}

TEST(BlockExecutionTest, NamelessLocalsOpenNumberedScopes) {
    auto run = block_run("\tlocal\n\tlocal\n");
    run_statement_pass(run->state, false, run->pass1);
    EXPECT_EQ(run->state.model.global_scope, "..local_scope_2");
    run->state.model.global_scope.clear();
    run_statement_pass(run->state, true, run->pass2);
    EXPECT_EQ(run->state.model.global_scope, "..local_scope_2");
}

TEST(BlockExecutionTest, GasHeadWordNamingAMacroIsACall) {
    auto run = block_run(".macro m\n.error \"called\"\n.endm\nm\nm:\n", Dialect::Gas);
    run_block_passes(*run);
    EXPECT_EQ(block_messages(run->pass1), std::vector<std::string>{"fail: called"});
    EXPECT_NE(lookup_symbol(run->state.model.symbols, "m"), nullptr);
}

TEST(BlockExecutionTest, DevpacSubstitutesAbsoluteSymbolValues) {
    auto run = block_run("", Dialect::Devpac2);
    define_absolute_symbol(run->state.model.symbols, "size", -3, 0, 0);
    EXPECT_EQ(substitute_symbol_values(run->state, "x\\<size>y", false), "x-3y");
    EXPECT_EQ(substitute_symbol_values(run->state, "x\\<other>y", false), "x\\<other>y");
    EXPECT_EQ(count_decisions(run->state.layout.pass1_decisions, decision_substitution), 2u);
    auto vasm = block_run("", Dialect::Vasm);
    define_absolute_symbol(vasm->state.model.symbols, "size", -3, 0, 0);
    EXPECT_EQ(substitute_symbol_values(vasm->state, "x\\<size>y", false), "x\\<size>y");
}

TEST(BlockExecutionTest, ExpansionBudgetAdmitsExactlyItsSize) {
    auto run = block_run("");
    PassState& state = run->state;
    Diagnostics& sink = run->pass1;
    EXPECT_EQ(admit_expansion_text(state, std::string(8388600, ' '), 0, 0, sink),
              std::string(8388600, ' '));
    EXPECT_EQ(admit_expansion_text(state, std::string(8, ' '), 0, 0, sink), std::string(8, ' '));
    EXPECT_TRUE(sink.records.empty());
    EXPECT_FALSE(admit_expansion_text(state, " ", 0, 0, sink).has_value());
    EXPECT_FALSE(admit_expansion_text(state, " ", 0, 0, sink).has_value());
    EXPECT_EQ(block_messages(sink),
              std::vector<std::string>{"macro/REPT/IRP/IRPC expansion too large"});
}

// Every expansion text and re-parsed line gets its own copy of the pass's
// definitions. A table that once held many entries keeps a bucket array for
// all of them; a copy sized from that array cost every macro call of a large
// program a clear and a free of it, so the copy is sized from the entries.
// Once the budget is spent a call builds no text: its text would only be
// refused, and a self-calling macro would build every one in full. A name
// that is no macro is still told apart.
TEST(BlockExecutionTest, CallsAfterTheBudgetIsSpentBuildNoText) {
    auto run = block_run("m\tmacro\n\tnop\n\tendm\n");
    run_statement_pass(run->state, false, run->pass1);
    run->state.control.expansion_exhausted = true;
    const std::uint64_t counter = run->state.model.macros.invocation_counter;
    const std::size_t decisions = run->state.layout.pass1_decisions.size();
    MacroCallRequest request;
    request.name = "m";
    EXPECT_EQ(invoke_macro(run->state, request, false, run->pass1), InvocationOutcome::Expanded);
    EXPECT_EQ(run->state.model.macros.invocation_counter, counter);
    EXPECT_EQ(run->state.layout.pass1_decisions.size(), decisions);
    EXPECT_EQ(run->state.progress.expansion_bytes, 0u);
    request.name = "nothing";
    EXPECT_EQ(invoke_macro(run->state, request, false, run->pass1), InvocationOutcome::NotAMacro);
}

TEST(BlockExecutionTest, ParserCopiesOfDefinitionsAreSizedByTheirEntries) {
    auto run = block_run("");
    PassState& state = run->state;
    {
        DefinitionGuard guard = lock_definitions(state.model.setstr_state);
        for (int index = 0; index < 20000; ++index) {
            record_definition_unscoped(*guard, "e" + std::to_string(index), index);
        }
        for (int index = 1; index < 20000; ++index) {
            forget_definition(*guard, "e" + std::to_string(index), false, "");
        }
        record_value_definition_unscoped(*guard, "s", StringValue::from_bytes("v"));
        ASSERT_GE(guard->number_definitions.index_size(), 20000u);
    }
    const DefinitionTable copy = definitions_for_parser(state);
    DefinitionGuard guard = lock_definitions(copy);
    EXPECT_EQ(find_number_definition_unscoped(*guard, "E0"), 0);
    EXPECT_EQ(find_number_definition_unscoped(*guard, "e1"), std::nullopt);
    ASSERT_NE(find_definition_unscoped(*guard, "s"), nullptr);
    EXPECT_LT(guard->number_definitions.index_size(), 100u);

    // What the parser defines stays in its copy.
    record_definition_unscoped(*guard, "mine", 1);
    DefinitionGuard driver = lock_definitions(state.model.setstr_state);
    EXPECT_EQ(find_number_definition_unscoped(*driver, "mine"), std::nullopt);
}

// Every pass has the whole budget: the final pass expands what pass 1 did
// and reports where it ran out, rather than expanding nothing and so
// disagreeing with pass 1 until the runs give up.
TEST(BlockExecutionTest, ExpansionBudgetHoldsForEveryPass) {
    const std::string source = "m\tmacro\n\tifc\t'" + std::string(100000, 'x') +
                               "','y'\n\tendif\n\tnop\n\tendm\n\trept\t100\n\tm\n\tendr\n";
    auto run = block_run(source);
    run_block_passes(*run);
    const std::vector<std::string> too_large{"macro/REPT/IRP/IRPC expansion too large"};
    EXPECT_EQ(block_messages(run->pass1), too_large);
    EXPECT_EQ(block_messages(run->pass2), too_large);
    EXPECT_TRUE(final_pass_decisions(run->state) == run->state.layout.pass1_decisions);

    AssembleOptions options = default_assemble_options();
    options.dialect = Dialect::Vasm;
    auto result = assemble_in_memory(source, "t.s", options);
    ASSERT_FALSE(result.has_value());
    for (const Diagnostic& record : result.error().diagnostics) {
        EXPECT_EQ(record.message, too_large.front());
    }
}

// The budget guards against runaway expansion, not against long sources:
// it grows with the source's size, so the same expansions a short source is
// refused pass in a long one.
TEST(BlockExecutionTest, ExpansionBudgetGrowsWithTheSource) {
    // About 10 MB of expanded text: a hundred calls of 100 KB.
    const std::string expanding = "m\tmacro\n\tifc\t'" + std::string(100000, 'x') +
                                  "','y'\n\tendif\n\tnop\n\tendm\n\trept\t100\n\tm\n\tendr\n";
    std::string comments;
    for (int i = 0; i < 1500; ++i) {
        comments += "; " + std::string(1000, 'c') + "\n";
    }
    struct Case {
        const char* name;
        std::string source;
        bool assembles;
    };
    const Case cases[] = {
        {"a short source", expanding, false},
        {"a source of 1.5 MB", comments + expanding, true},
    };
    AssembleOptions options = default_assemble_options();
    options.dialect = Dialect::Vasm;
    options.output_kind = output_kind_raw;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = assemble_in_memory(c.source, "t.s", options);
        ASSERT_EQ(result.has_value(), c.assembles);
        if (!c.assembles) {
            ASSERT_FALSE(result.error().diagnostics.empty());
            const Diagnostic& first = result.error().diagnostics.front();
            EXPECT_EQ(first.message, "macro/REPT/IRP/IRPC expansion too large");
            EXPECT_EQ(first.line, 7u);  // the call
            continue;
        }
        std::vector<std::uint8_t> nops;
        for (int i = 0; i < 100; ++i) {
            nops.insert(nops.end(), {0x4E, 0x71});
        }
        EXPECT_EQ(result->bytes, nops);
    }
}

TEST(BlockExecutionTest, OperandTextsOfAnInstructionFormCall) {
    auto run = block_run("\tmymac \"a;b\",<a,b>,*x ; comment\n");
    const auto* instruction = testing_support::instruction_of(run->source->statements().front());
    ASSERT_NE(instruction, nullptr);
    EXPECT_EQ(collect_operand_texts(run->source->text, instruction->operands),
              (std::vector<std::string>{"\"a;b\"", "a,b", ""}));
}

// Code the executed bodies emit, after the final pass.
TEST(BlockExecutionTest, ExecutedBodiesEmitCode) {
    struct EmittedCase {
        Dialect dialect;
        std::string text;
        std::vector<std::uint8_t> bytes;
    };
    const EmittedCase cases[] = {
        {Dialect::Vasm, "m\tmacro\n\tmoveq #\\1,d0\n\tendm\n\tm 1\n\tm 2\n",
         {0x70, 0x01, 0x70, 0x02}},
        {Dialect::Vasm, "\trept 3\n\tnop\n\tendr\n", {0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x71}},
        {Dialect::Vasm, "\tirp v,1,2\n\tmoveq #\\v,d0\n\tendr\n", {0x70, 0x01, 0x70, 0x02}},
        {Dialect::Vasm, "\tif 1\n\tnop\n\telse\n\trts\n\tendif\n", {0x4E, 0x71}},
        {Dialect::Vasm, "\tif 0\n\tnop\n\telse\n\trts\n\tendif\n", {0x4E, 0x75}},
    };
    for (const EmittedCase& entry : cases) {
        SCOPED_TRACE(entry.text);
        auto run = block_run(entry.text, entry.dialect);
        run_block_passes(*run);
        EXPECT_EQ(block_messages(run->pass2), std::vector<std::string>{});
        EXPECT_EQ(run->state.model.sections.text.bytes, entry.bytes);
    }
}

// Macro lines with a name where a base register may stand: a label defined
// later binds as usual, a name still unknown in the final pass is an error,
// and an alias defined before the call is taken up.
TEST(BlockExecutionTest, MacroLinesNamingPossibleBaseRegisters) {
    struct BaseNameCase {
        std::string text;
        std::vector<std::uint8_t> bytes;
        std::vector<std::string> pass2_messages;
    };
    const BaseNameCase cases[] = {
        {"m\tmacro\n\tlea (later,pc),a0\n\tendm\n\tm\nlater:\trts\n",
         {0x41, 0xFA, 0x00, 0x02, 0x4E, 0x75},
         {}},
        {"m\tmacro\n\tmove.l (nowhere,d0.w),d1\n\tendm\n\tm\n",
         {},
         {"unresolved address-register alias 'nowhere' in effective-address operand"}},
        {"ptr\tequr a3\nm\tmacro\n\tmove.l (ptr,d0.w),d1\n\tendm\n\tm\n",
         {0x22, 0x33, 0x00, 0x00},
         {}},
    };
    for (const BaseNameCase& entry : cases) {
        SCOPED_TRACE(entry.text);
        auto run = block_run(entry.text);
        run_block_passes(*run);
        EXPECT_EQ(block_messages(run->pass1), std::vector<std::string>{});
        EXPECT_EQ(block_messages(run->pass2), entry.pass2_messages);
        EXPECT_EQ(run->state.model.sections.text.bytes, entry.bytes);
    }
}

// A line read before its synonym existed is read again with it known.
TEST(BlockExecutionTest, OpsynReread) {
    struct OpsynRereadCase {
        std::string text;
        bool synonyms;
        std::optional<StatementKind> reread;  // the first new statement's kind
    };
    const OpsynRereadCase cases[] = {
        {"mymove\n", false, std::nullopt},
        {"mymove\n", true, std::nullopt},
        // With a colon the word stays a label.
        {"mymove:\n", true, std::nullopt},
        // Read the same way again: nothing changes.
        {"\tmymove.l d0,d1\n", true, std::nullopt},
        {"\tjmp mymove\n", true, std::nullopt},
        {"\tnop\n", true, std::nullopt},
        {"\tmymove.l (a0)+,d1\n", true, std::nullopt},
        {"\tmymove.l mymove,d1\n", true, std::nullopt},
    };
    for (const OpsynRereadCase& entry : cases) {
        SCOPED_TRACE(entry.text);
        auto run = block_run(entry.text);
        if (entry.synonyms) {
            run->state.settings.opsyn_aliases.emplace("MYMOVE", "move");
            run->state.model.has_opsyn = true;
        }
        ASSERT_FALSE(run->source->statements().empty());
        auto reread = reparse_with_opsyn(run->state, run->source->statements().front());
        EXPECT_EQ(reread.has_value(), entry.reread.has_value());
        if (reread && entry.reread) {
            ASSERT_FALSE(reread->empty());
            EXPECT_EQ(reread->front().kind(), *entry.reread);
        }
        EXPECT_TRUE(run->pass1.records.empty());
    }
}

// A synonym defined by OPSYN assembles like the mnemonic it names, sized
// as written; without OPSYN the same line is no instruction.
TEST(BlockExecutionTest, OpsynSynonymAssembles) {
    AssembleOptions options = default_assemble_options();
    options.output_kind = output_kind_raw;
    options.dialect = Dialect::Devpac3;
    auto bytes = assemble_to_bytes_in_memory("mymove\topsyn\tmove\n\tmymove.l\td0,d1\n", "t.s",
                                             options);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{0x22, 0x00}));
    EXPECT_FALSE(assemble_to_bytes_in_memory("\tmymove.l\td0,d1\n", "t.s", options).has_value());
}

// OPSYN replaces a word before the encoders or a macro see it: a synonym
// named like a macro assembles as the instruction it names, and a synonym
// of a macro's name calls the macro.
TEST(BlockExecutionTest, OpsynSynonymsAndMacrosOfOneName) {
    struct SynonymCase {
        std::string text;
        std::vector<std::uint8_t> bytes;
    };
    const SynonymCase cases[] = {
        {"foo\tmacro\n\tnop\n\tendm\nfoo\topsyn\tmove\n\tfoo.w\td0,d1\n", {0x32, 0x00}},
        {"foo\topsyn\tmove\nfoo\tmacro\n\tnop\n\tendm\n\tfoo.w\td0,d1\n", {0x32, 0x00}},
        {"push\tmacro\n\tnop\n\tendm\npp\topsyn\tpush\n\tpp\n", {0x4e, 0x71}},
        {"push\tmacro\n\tmoveq\t#\\1,d0\n\tendm\npp\topsyn\tpush\n\tpp\t5\n\tpush\t6\n",
         {0x70, 0x05, 0x70, 0x06}},
    };
    AssembleOptions options = default_assemble_options();
    options.output_kind = output_kind_raw;
    options.dialect = Dialect::Devpac3;
    for (const SynonymCase& entry : cases) {
        SCOPED_TRACE(entry.text);
        auto bytes = assemble_to_bytes_in_memory(entry.text, "t.s", options);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, entry.bytes);
    }
}

// A line that reads differently now replaces the statement: the word taken
// for a label reads as an instruction.
TEST(BlockExecutionTest, OpsynRereadReplacesAStatementOfAnotherShape) {
    auto run = block_run("mymove\n");
    const std::string line = "mymove d0,d1\n";
    run->state.progress.current_text = line;
    run->state.settings.opsyn_aliases.emplace("MYMOVE", "move");
    run->state.model.has_opsyn = true;
    auto reread = reparse_with_opsyn(run->state, run->source->statements().front());
    ASSERT_TRUE(reread.has_value());
    ASSERT_EQ(reread->size(), 1u);
    EXPECT_EQ(reread->front().kind(), StatementKind::Instruction);
    // A line that fails to parse is left alone.
    const std::string broken = "mymove ((\n";
    run->state.progress.current_text = broken;
    EXPECT_FALSE(reparse_with_opsyn(run->state, run->source->statements().front()).has_value());
}

} // namespace
} // namespace asm_core
