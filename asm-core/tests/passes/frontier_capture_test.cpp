// The host-frontier capture: what a frontier run and the checkpoints of a
// final pass see, and what they leave unexecuted.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "asm-core/src/passes/frontier_capture.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/tests/support/execution_test_support.hpp"

namespace asm_core {
namespace {

using execution_testing::block_run;
using execution_testing::BlockRun;

// Sorted so that comparisons do not depend on the order in which the capture lists its macros.
std::vector<std::string> frontier_macro_names(const HostDefinitions& definitions) {
    std::vector<std::string> names;
    for (const NamedMacro& macro : definitions.macros) {
        names.push_back(macro.name);
    }
    std::ranges::sort(names);
    return names;
}

// Arms a run to stop at the given label. It must be called before the pass, and it replaces any
// capture set earlier, together with its results.
void set_frontier_label(BlockRun& run, std::string label) {
    FrontierCapture capture;
    capture.frontier_label = std::move(label);
    capture.watched_text = run.source->text;
    run.state.captures.frontier_capture = std::move(capture);
}

// Checkpoints at the starts of the lines that begin with `marker`,
// numbered in line order.
void set_checkpoints(BlockRun& run, std::string_view marker) {
    FrontierCapture capture;
    const std::string& text = run.source->text;
    capture.watched_text = text;
    // The leading newline ties the marker to the start of a line. For the same reason a marker on
    // the very first line of the text is not found.
    std::string line_start = "\n" + std::string(marker);
    std::uint64_t id = 0;
    for (std::size_t at = text.find(line_start); at != std::string::npos;
         at = text.find(line_start, at + 1)) {
        // The offset is that of the line's first character, one past the newline. With " pushcpu"
        // as the first line, its newline is at 8, so "cp0" gets offset 9 and id 0. The "cp1" line
        // then gets offset 29 and id 1.
        capture.checkpoint_offsets[static_cast<std::uint32_t>(at + 1)] = id++;
    }
    run.state.captures.frontier_capture = std::move(capture);
}

// The label stands inside a repeat of three, yet one capture is expected, because execution stops
// on the first passage. What was defined before the label is in the capture, and what follows it
// is not even in the symbol table.
TEST(FrontierCaptureTest, FrontierLabelCapturesOnceAndStopsExecution) {
    auto run = block_run(" pushcpu\n"
                         "x equ 5\n"
                         "m macro a,b=2\n"
                         " nop\n"
                         " endm\n"
                         " rept 3\n"
                         "front: ds.b 0\n"
                         "y equ 6\n"
                         " endr\n"
                         "z equ 7\n");
    set_frontier_label(*run, "front");
    run_statement_pass(run->state, false, run->pass1);
    EXPECT_TRUE(run->pass1.records.empty());

    const FrontierCapture& capture = *run->state.captures.frontier_capture;
    ASSERT_EQ(capture.captures.size(), 1u);
    const HostCapture& taken = capture.captures[0];
    EXPECT_EQ(taken.id, 0u);
    // Marks belong to the final pass; a frontier run is a first pass.
    EXPECT_TRUE(taken.definitions.marks.empty());
    EXPECT_EQ(frontier_macro_names(taken.definitions), std::vector<std::string>{"m"});
    const MacroDef& macro = taken.definitions.macros[0].definition;
    EXPECT_EQ(macro.params, (std::vector<std::string>{"a", "b"}));
    // There is one entry per parameter, also for "a", which has no default. The index of a default
    // therefore matches that of its parameter, and the value is kept as text.
    ASSERT_EQ(macro.defaults.size(), 2u);
    EXPECT_EQ(macro.defaults[1], "2");
    EXPECT_EQ(taken.definitions.symbols.at("x"), 5);
    // Nothing after the label ran: not the rest of the repeat body, not its
    // further iterations, not the lines after it.
    EXPECT_FALSE(taken.definitions.symbols.contains("y"));
    EXPECT_EQ(lookup_symbol(run->state.model.symbols, "y"), nullptr);
    EXPECT_EQ(lookup_symbol(run->state.model.symbols, "z"), nullptr);
    // The stop is still set after the pass, so a caller can tell a run that reached its label from
    // one that came to its end.
    EXPECT_TRUE(frontier_stop(run->state));
}

// Unlike a frontier label, a checkpoint does not end the run: "after" is defined and no stop is
// set. Captures are taken in the final pass only.
TEST(FrontierCaptureTest, CheckpointsCaptureInTheFinalPassWithTheMarksBetweenThem) {
    auto run = block_run(" pushcpu\n"
                         "cp0: ds.b 0\n"
                         " popcpu\n"
                         "cp1: ds.b 0\n"
                         "after equ 1\n");
    set_checkpoints(*run, "cp");
    run_statement_pass(run->state, false, run->pass1);
    // Pass 1 passes over the checkpoint statements and captures nothing.
    EXPECT_TRUE(run->state.captures.frontier_capture->captures.empty());
    // A checkpoint statement is not executed in pass 1, so its label is not defined there either.
    EXPECT_EQ(lookup_symbol(run->state.model.symbols, "cp0"), nullptr);

    run_statement_pass(run->state, true, run->pass2);
    const auto& captures = run->state.captures.frontier_capture->captures;
    ASSERT_EQ(captures.size(), 2u);
    EXPECT_EQ(captures[0].id, 0u);
    // PUSHCPU leaves mark 0 and POPCPU mark 1. Each capture takes the marks since the one before
    // it, so the second holds {1} and not {0, 1}.
    EXPECT_EQ(captures[0].definitions.marks, std::vector<std::uint8_t>{0});
    EXPECT_EQ(captures[1].id, 1u);
    EXPECT_EQ(captures[1].definitions.marks, std::vector<std::uint8_t>{1});
    // Execution went on after the checkpoints.
    EXPECT_NE(lookup_symbol(run->state.model.symbols, "after"), nullptr);
    EXPECT_FALSE(frontier_stop(run->state));
}

// A checkpoint given by label is taken each time the label is passed. The captures share id 9 and
// differ in the symbol values of that moment: count is 1, 2 and 3.
TEST(FrontierCaptureTest, CheckpointLabelInsideARepeatCapturesEveryPassage) {
    auto run = block_run("count set 0\n"
                         " rept 3\n"
                         "count set count+1\n"
                         "mark: ds.b 0\n"
                         " endr\n");
    FrontierCapture capture;
    capture.watched_text = run->source->text;
    capture.checkpoint_labels["mark"] = 9;
    run->state.captures.frontier_capture = std::move(capture);
    execution_testing::run_block_passes(*run);
    const auto& captures = run->state.captures.frontier_capture->captures;
    // Both passes go through the repeat three times. Three captures and not six show that pass 1
    // adds none.
    ASSERT_EQ(captures.size(), 3u);
    for (std::size_t index = 0; index < captures.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(captures[index].id, 9u);
        EXPECT_EQ(captures[index].definitions.symbols.at("count"),
                  static_cast<std::int32_t>(index + 1));
    }
}

// A local label is visible under its full name "glob .loc" and also as plain "loc". Both give 2,
// the address after the first two-byte NOP. Register names and register lists have no number to
// offer and are left out.
TEST(FrontierCaptureTest, VisibleNamesAddScopeStrippedFormsAndLeaveOutRegisters) {
    auto run = block_run("glob: nop\n"
                         ".loc: nop\n"
                         "value equ 12\n"
                         "areg equr a3\n"
                         "regs reg d0-d2\n");
    run_statement_pass(run->state, false, run->pass1);
    HostSymbolValues names = visible_symbol_names(run->state);
    EXPECT_EQ(names.at("glob"), 0);
    EXPECT_EQ(names.at("glob .loc"), 2);
    EXPECT_EQ(names.at("loc"), 2);
    EXPECT_EQ(names.at("value"), 12);
    EXPECT_FALSE(names.contains("areg"));
    EXPECT_FALSE(names.contains("regs"));
}

// A global symbol keeps its own value where a local of the current scope
// strips to the same name, whichever was defined first.
TEST(FrontierCaptureTest, AGlobalNameWinsOverAScopeStrippedOne) {
    // The same definitions in both orders. If the names were simply entered one after another, one
    // of the two sources would give 2 for "loc" and not 12.
    const char* sources[] = {
        "loc equ 12\nglob: nop\n.loc: nop\n",
        "glob: nop\n.loc: nop\nloc equ 12\n",
    };
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        auto run = block_run(source);
        run_statement_pass(run->state, false, run->pass1);
        HostSymbolValues names = visible_symbol_names(run->state);
        EXPECT_EQ(names.at("loc"), 12);
        EXPECT_EQ(names.at("glob .loc"), 2);
    }
}

// The setup moves into the result and the source is left empty. Results of the earlier run must
// not come along, or a repeated run would show old captures next to its own.
TEST(FrontierCaptureTest, ARepeatedRunKeepsTheSetupAndDropsCapturesAndMarks) {
    std::optional<FrontierCapture> capture = FrontierCapture{};
    capture->checkpoint_offsets[4] = 1;
    capture->marks = {0, 1};
    capture->captures.push_back({1, {}});
    std::optional<FrontierCapture> carried = carry_frontier_capture(capture);
    ASSERT_TRUE(carried.has_value());
    EXPECT_FALSE(capture.has_value());
    EXPECT_EQ(carried->checkpoint_offsets.at(4), 1u);
    EXPECT_TRUE(carried->marks.empty());
    EXPECT_TRUE(carried->captures.empty());
}

} // namespace
} // namespace asm_core
