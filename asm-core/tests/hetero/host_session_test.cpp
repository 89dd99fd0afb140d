// The host-frontier session: first-pass execution of fed 680x0 text, the
// replayable host text with its constant conditionals, frontier runs and
// whole assembly rounds with checkpoints.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "asm-core/src/hetero/host_round.hpp"
#include "asm-core/src/hetero/host_session.hpp"
#include "asm-core/src/model/macro_table.hpp"
#include "asm-core/src/parse/frontend.hpp"
#include "fs/src/mem/mem_fs.hpp"

namespace asm_core {
namespace {

// GoogleTest builds a new fixture for each test, so a test starts with an empty in-memory file
// system and sees no files written by another. Sessions opened within one test share it.
class HostSessionTest : public ::testing::Test {
protected:
    HostSession open(Dialect dialect = Dialect::Vasm) {
        AssembleOptions options = default_assemble_options();
        options.dialect = dialect;
        return open_host_session(files, "mixed.s", options);
    }

    // Asks the pass state, not `host_text`, so it tells whether a line was executed; a line can
    // stand in the text without having defined anything.
    bool defines(HostSession& session, std::string_view name) {
        return visible_symbol_names(session.pass_state).contains(name);
    }

    ::fs::MemFs files = ::fs::new_mem_fs();
};

// The sort frees the expectations from the order in which the macros are listed. Duplicates are
// kept, so a macro listed twice fails a comparison with a single name.
std::vector<std::string> host_macro_names(const HostDefinitions& definitions) {
    std::vector<std::string> names;
    for (const NamedMacro& macro : definitions.macros) {
        names.push_back(macro.name);
    }
    std::ranges::sort(names);
    return names;
}

std::vector<std::string> sorted_names(const NameSet& set) {
    std::vector<std::string> names(set.begin(), set.end());
    std::ranges::sort(names);
    return names;
}

// A block is held back line by line until its end arrives, then run and recorded as one piece. Run
// on its own, ` nop` would be assembled instead of becoming part of the macro body.
TEST_F(HostSessionTest, MacroDefinitionWaitsForItsEnd) {
    HostSession session = open();
    feed_host_text(session, "m macro", true);
    feed_host_text(session, " nop", false);
    EXPECT_EQ(session.pending_text, "m macro\n nop\n");
    // The flag of the first pending line holds for the whole block.
    EXPECT_TRUE(session.pending_in_conditional);
    EXPECT_FALSE(find_macro(session.pass_state.model.macros, "m"));
    feed_host_text(session, " endm", false);
    EXPECT_TRUE(session.pending_text.empty());
    EXPECT_TRUE(find_macro(session.pass_state.model.macros, "m"));
    EXPECT_EQ(session.host_text, "m macro\n nop\n endm\n");
}

// The unclosed parenthesis keeps `x` from being defined, but the session goes on and runs the next
// line. The bad line is still recorded, so whoever assembles the host text later will meet it.
TEST_F(HostSessionTest, SyntaxErrorLineStaysInTextButIsNotExecuted) {
    HostSession session = open();
    feed_host_text(session, "x equ (1+", false);
    feed_host_text(session, "y equ 2", false);
    EXPECT_EQ(session.host_text, "x equ (1+\ny equ 2\n");
    EXPECT_FALSE(defines(session, "x"));
    EXPECT_TRUE(defines(session, "y"));
    EXPECT_TRUE(session.host_diagnostics.empty());
}

TEST_F(HostSessionTest, PredefinedSymbolsByDialectAndOptions) {
    struct HostG2Case {
        Dialect dialect;
        // No value means that the symbol must be absent, which is not the same as being defined as
        // 0.
        std::optional<std::int32_t> g2;
    };
    const HostG2Case cases[] = {
        {Dialect::Devpac2, 42},
        {Dialect::Devpac3, 43},
        {Dialect::Brainstorm, 43},
        {Dialect::Vasm, std::nullopt},
    };
    for (const HostG2Case& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.dialect));
        HostSession session = open(test.dialect);
        HostSymbolValues symbols = visible_symbol_names(session.pass_state);
        if (test.g2) {
            ASSERT_TRUE(symbols.contains("__G2"));
            EXPECT_EQ(symbols.at("__G2"), *test.g2);
        } else {
            EXPECT_FALSE(symbols.contains("__G2"));
        }
    }
    AssembleOptions options = default_assemble_options();
    options.defines = {{"LEVEL", 3}, {"DEBUG", -1}};
    HostSession session = open_host_session(files, "mixed.s", options);
    HostSymbolValues symbols = visible_symbol_names(session.pass_state);
    // With `LEVEL` at 3 the condition fed below tests 3-3, and `ifeq` holds when its expression is
    // 0.
    EXPECT_EQ(symbols.at("LEVEL"), 3);
    EXPECT_EQ(symbols.at("DEBUG"), -1);
    // A fed condition sees them too.
    EXPECT_EQ(execute_host_text(session, " ifeq LEVEL-3", true), host_condition_true);
}

// defs.i lies only in `inc`, while the fed line names it without a directory, so it is found only
// if the session searches `include_dirs`.
TEST_F(HostSessionTest, FedIncludeSearchesTheOptionsDirectories) {
    ASSERT_TRUE(files.create_dir_all("inc").has_value());
    const std::string_view text = "depth equ 3\n";
    ASSERT_TRUE(files
                    .write_file("inc/defs.i", {reinterpret_cast<const std::uint8_t*>(text.data()),
                                               text.size()})
                    .has_value());
    AssembleOptions options = default_assemble_options();
    options.include_dirs = {"inc"};
    HostSession session = open_host_session(files, "mixed.s", options);
    feed_host_text(session, " include \"defs.i\"", false);
    EXPECT_TRUE(defines(session, "depth"));
    // A rebuild reads it again.
    EXPECT_EQ(execute_host_text(session, " if depth=3", true), host_condition_true);
}

TEST_F(HostSessionTest, FailedSessionIgnoresFedText) {
    HostSession session = open();
    // More than the 8 MiB expansion budget: 9000 expansions of 1 KiB.
    feed_host_text(session, "m macro", false);
    // The string sits under `if 0`, so the calls expand text without producing data: what goes
    // past the limit is the expansion, not the output.
    feed_host_text(session, " if 0", false);
    feed_host_text(session, " dc.b \"" + std::string(1024, 'x') + "\"", false);
    feed_host_text(session, " endif", false);
    feed_host_text(session, " endm", false);
    // 9000 calls of at least 1024 bytes make 9,216,000 bytes against a budget of 8,388,608. The
    // repeat is held until its `endr`, so nothing is expanded before that line is fed.
    feed_host_text(session, " rept 9000", false);
    feed_host_text(session, " m", false);
    feed_host_text(session, " endr", false);
    ASSERT_FALSE(session.host_diagnostics.empty());
    const std::string text = session.host_text;
    feed_host_text(session, "later equ 1", false);
    EXPECT_EQ(session.host_text, text);
    EXPECT_TRUE(session.pending_text.empty());
    // A failed session evaluates nothing; arms are still written.
    EXPECT_EQ(execute_host_text(session, " if 1", true), host_not_conditional);
    // False here means that nothing was evaluated; in a working session `if 1` would give true.
    EXPECT_FALSE(probe_host_statement(session, "if 1"));
    EXPECT_EQ(session.host_text, text);
}

// A condition is evaluated when its line is fed and written down as the constant ` if 1` or ` if
// 0`, so a replay of the text takes the same arm without depending on the condition again.
TEST_F(HostSessionTest, ConditionalLineOpensConstantConditional) {
    HostSession session = open();
    feed_host_text(session, "a equ 1", false);
    EXPECT_EQ(execute_host_text(session, "foo: ifeq 0", true), host_condition_true);
    // `ifeq 0` holds, so ` if 1` is written. The label and the blank after it are kept in front,
    // which is where the two spaces come from.
    EXPECT_EQ(session.host_text, "a equ 1\nfoo:  if 1\n");
    EXPECT_EQ(session.open_conditionals, 1u);
    EXPECT_TRUE(defines(session, "foo"));

    HostSession inactive = open();
    // With the last argument false the arm is not taken, though 0 equals 0, and the label is
    // dropped. The block is still opened and counted, so that its closing line has a partner.
    EXPECT_EQ(execute_host_text(inactive, "foo: ifeq 0", false), host_condition_false);
    EXPECT_EQ(inactive.host_text, " if 0\n");
    EXPECT_EQ(inactive.open_conditionals, 1u);
    EXPECT_FALSE(defines(inactive, "foo"));

    // A line that is no conditional is only reported as such: it is neither written nor counted,
    // and the caller has to feed it.
    EXPECT_EQ(execute_host_text(session, "\tnop", true), host_not_conditional);
    EXPECT_EQ(session.host_text, "a equ 1\nfoo:  if 1\n");
    EXPECT_EQ(session.open_conditionals, 1u);

    // A condition with an error is a false one.
    EXPECT_EQ(execute_host_text(session, " ifeq 1+", true), host_condition_false);
    EXPECT_EQ(session.host_text, "a equ 1\nfoo:  if 1\n if 0\n");
    // The condition with the error opens a block as well, which keeps the count in step with the `
    // if` lines in the text.
    EXPECT_EQ(session.open_conditionals, 2u);
}

TEST_F(HostSessionTest, NestedArmsRebuildTheState) {
    HostSession session = open();
    ASSERT_EQ(execute_host_text(session, " if 0", true), host_condition_false);
    feed_host_text(session, "skipped equ 1", true);
    // The switch closes ` if 0` and opens ` if 1`, so the depth stays 1. The `ifd` below raises it
    // to 2, and the two closes return what is left open, 1 and then 0.
    flip_host_conditional(session, true);
    feed_host_text(session, "taken equ 2", true);
    // The next conditional rebuilds from the host text: only the taken arm
    // defined its symbol.
    ASSERT_EQ(execute_host_text(session, " ifd taken", true), host_condition_true);
    EXPECT_TRUE(defines(session, "taken"));
    EXPECT_FALSE(defines(session, "skipped"));
    EXPECT_EQ(close_host_conditional(session), 1u);
    EXPECT_EQ(close_host_conditional(session), 0u);
    EXPECT_EQ(session.host_text,
              " if 0\nskipped equ 1\n endif\n if 1\ntaken equ 2\n if 1\n endif\n endif\n");
}

TEST_F(HostSessionTest, ArmSwitchAndCloseTexts) {
    HostSession session = open();
    // With nothing open, switching and closing write nothing. An ` endif` here would have no ` if`
    // before it in the text.
    flip_host_conditional(session, true);
    EXPECT_EQ(close_host_conditional(session), 0u);
    EXPECT_EQ(session.host_text, "");

    ASSERT_EQ(execute_host_text(session, " if 1", true), host_condition_true);
    ASSERT_EQ(execute_host_text(session, " if 1", true), host_condition_true);
    std::size_t before = session.host_text.size();
    flip_host_conditional(session, true);
    EXPECT_EQ(session.host_text.substr(before), " endif\n if 1\n");
    before = session.host_text.size();
    flip_host_conditional(session, false);
    EXPECT_EQ(session.host_text.substr(before), " endif\n if 0\n");
    EXPECT_EQ(session.host_text.size() - before, 13u);
    // Each switch closes one block and opens another, so the depth is still 2 after both.
    EXPECT_EQ(session.open_conditionals, 2u);
    before = session.host_text.size();
    EXPECT_EQ(close_host_conditional(session), 1u);
    EXPECT_EQ(session.host_text.substr(before), " endif\n");
}

TEST_F(HostSessionTest, ProbeLeavesTextAndCountAlone) {
    HostSession session = open();
    feed_host_text(session, "x equ 1", false);
    ASSERT_EQ(execute_host_text(session, " if 1", true), host_condition_true);
    const std::string text = session.host_text;
    // `x` is 1, so `if x` holds and `if x-1` comes to 0. `nop` is false too: unlike
    // `execute_host_text`, a probe does not tell a false condition from a line that is no
    // conditional.
    EXPECT_TRUE(probe_host_statement(session, "if x"));
    EXPECT_FALSE(probe_host_statement(session, "if x-1"));
    EXPECT_FALSE(probe_host_statement(session, "nop"));
    EXPECT_EQ(session.host_text, text);
    EXPECT_EQ(session.open_conditionals, 1u);
}

TEST_F(HostSessionTest, LineHeads) {
    struct HostHeadCase {
        std::string_view line;
        std::uint8_t kind;
        std::string_view rest;
    };
    // Letter case, leading blanks and a leading dot do not matter to the keyword. `rest` is what
    // follows it, with the blank before the condition and any comment left in. An `ELIF` with
    // nothing after it counts as a plain else, and ` if 1` is no head here, since opening lines go
    // through `execute_host_text`.
    const HostHeadCase cases[] = {
        {".ELSE", host_head_else, ""},
        {"\telsec", host_head_else, ""},
        {"ELIF x", host_head_elseif, " x"},
        {" elseif x>2 ; why", host_head_elseif, " x>2 ; why"},
        {"ELIF", host_head_else, ""},
        {"ENDC", host_head_endif, ""},
        {"\t.endif", host_head_endif, ""},
        {"NOP", host_head_none, ""},
        {" if 1", host_head_none, ""},
    };
    HostSession session = open();
    for (const HostHeadCase& test : cases) {
        SCOPED_TRACE(test.line);
        HostLineHead head = parse_host_line(session, test.line, true);
        EXPECT_EQ(head.kind, test.kind);
        EXPECT_EQ(head.rest, test.rest);
    }
    // Lines without labels feed nothing.
    EXPECT_EQ(session.host_text, "");
}

// The label is fed as a line of its own, cut just before the keyword, which is why a blank ends
// it. The keyword is only reported, and with the last argument false the label is not fed either.
TEST_F(HostSessionTest, LineHeadFeedsOnlyItsLabels) {
    HostSession session = open();
    HostLineHead head = parse_host_line(session, "lab: else", true);
    EXPECT_EQ(head.kind, host_head_else);
    EXPECT_EQ(session.host_text, "lab: \n");
    EXPECT_TRUE(defines(session, "lab"));

    HostSession quiet = open();
    parse_host_line(quiet, "lab: else", false);
    EXPECT_EQ(quiet.host_text, "");
}

// The test adds a line to `host_text` without feeding it. A run of that text would report
// `unseen`, so its absence shows that the answer came from the pass state.
TEST_F(HostSessionTest, FrontierWithNothingPendingIsTheSessionState) {
    HostSession session = open();
    feed_host_text(session, "m macro", false);
    feed_host_text(session, " endm", false);
    // Text that a run would assemble: none runs while nothing is pending.
    session.host_text += "unseen equ 1\n";
    HostDefinitions definitions = run_host_to_frontier(session);
    EXPECT_EQ(host_macro_names(definitions), std::vector<std::string>{"m"});
    EXPECT_TRUE(definitions.marks.empty());
    EXPECT_FALSE(definitions.symbols.contains("unseen"));
}

// Underscores are added until the label occurs nowhere in the text, comments included. The third
// text holds the name with none and with one, so the result has two.
TEST_F(HostSessionTest, FrontierLabelAvoidsTheHostText) {
    EXPECT_EQ(host_frontier_label(" nop\n"), "__vz_host_frontier");
    EXPECT_EQ(host_frontier_label(" nop ; __vz_host_frontier\n"), "__vz_host_frontier_");
    EXPECT_EQ(host_frontier_label("; __vz_host_frontier\n; __vz_host_frontier_\n"),
              "__vz_host_frontier__");
}

TEST_F(HostSessionTest, FrontierRunsPendingText) {
    HostSession session = open();
    feed_host_text(session, "a macro", false);
    feed_host_text(session, " endm", false);
    feed_host_text(session, "v equ 9 ; __vz_host_frontier", false);
    // The repeat is not closed, so `w equ 4` stays pending. The run reports its value all the
    // same, and does so with the longer label, since the comment fed above holds the usual one.
    feed_host_text(session, " rept 1", false);
    feed_host_text(session, "w equ 4", false);
    HostDefinitions definitions = run_host_to_frontier(session);
    EXPECT_EQ(definitions.symbols.at("v"), 9);
    EXPECT_EQ(definitions.symbols.at("w"), 4);
    // The session itself has not run the pending repeat.
    EXPECT_FALSE(defines(session, "w"));

    // An open macro definition swallows the frontier label: the session's
    // own definitions answer.
    HostSession open_macro = open();
    feed_host_text(open_macro, "a macro", false);
    feed_host_text(open_macro, " endm", false);
    feed_host_text(open_macro, "b macro", false);
    feed_host_text(open_macro, " nop", false);
    // `b` has no `endm` yet and is left out; only `a`, which the session has already defined, is
    // reported.
    EXPECT_EQ(host_macro_names(run_host_to_frontier(open_macro)), std::vector<std::string>{"a"});
    EXPECT_TRUE(open_macro.host_diagnostics.empty());
}

// `snapshot_host_macro_names` knows only what the session has executed, while
// `collect_host_macro_names` also finds what the pending text would define. They agree once
// nothing is pending.
TEST_F(HostSessionTest, MacroNamesAreLowerCased) {
    HostSession session = open();
    feed_host_text(session, " rept 1", false);
    feed_host_text(session, "MyMac macro", false);
    feed_host_text(session, " nop", false);
    feed_host_text(session, " endm", false);
    // `endm` closes the macro but not the repeat around it, so the whole block is still waiting
    // for `endr`.
    ASSERT_FALSE(session.pending_text.empty());
    EXPECT_TRUE(snapshot_host_macro_names(session).empty());
    EXPECT_EQ(sorted_names(collect_host_macro_names(session)), std::vector<std::string>{"mymac"});
    feed_host_text(session, " endr", false);
    ASSERT_TRUE(session.pending_text.empty());
    EXPECT_EQ(sorted_names(snapshot_host_macro_names(session)), std::vector<std::string>{"mymac"});
    EXPECT_EQ(sorted_names(collect_host_macro_names(session)), std::vector<std::string>{"mymac"});
}

class HostRoundTest : public ::testing::Test {
protected:
    HostRoundResult round(const std::string& text, std::vector<HostCheckpoint> checkpoints) {
        return assemble_host_round(text, "merged.s", default_assemble_options(), files,
                                   checkpoints);
    }

    // A checkpoint at the start of the first line that begins with `line`.
    static HostCheckpoint at_line(const std::string& text, std::string_view line,
                                  std::uint64_t id) {
        // The newline in the search pins the match to the start of a line, and adding 1 steps over
        // it. The first line has no newline before it, so a search without a match gives offset 0.
        // `line` is only a prefix: `cp` matches `cp0:` as well.
        const std::size_t at = text.find("\n" + std::string(line));
        return {static_cast<std::uint32_t>(at == std::string::npos ? 0 : at + 1), id};
    }

    // Keeps the order of the captures and any repeated id, so a test can check how often a
    // checkpoint was reached.
    static std::vector<std::uint64_t> capture_ids(const HostRoundResult& result) {
        std::vector<std::uint64_t> ids;
        for (const HostCapture& capture : result.captures) {
            ids.push_back(capture.id);
        }
        return ids;
    }

    ::fs::MemFs files = ::fs::new_mem_fs();
};

TEST_F(HostRoundTest, SyntaxErrorGivesNoCaptures) {
    const std::string text = "\ncp0:\nx equ (1+\n";
    // The checkpoint is well formed and stands before the bad line, yet a syntax error anywhere in
    // the text leaves the round without captures.
    HostRoundResult result = round(text, {at_line(text, "cp0", 0)});
    EXPECT_TRUE(result.captures.empty());
    ASSERT_FALSE(result.diagnostics.empty());
    EXPECT_EQ(result.diagnostics[0].severity, Severity::Error);
}

TEST_F(HostRoundTest, FailingRunGivesItsDiagnosticsAndNoCaptures) {
    // This text parses, and the division fails only when it is run. `cp0` comes before it, and its
    // capture is withheld all the same.
    const std::string text = "\ncp0:\n dc.w 1/0\n";
    HostRoundResult result = round(text, {at_line(text, "cp0", 0)});
    EXPECT_TRUE(result.captures.empty());
    EXPECT_TRUE(std::ranges::any_of(result.diagnostics, [](const Diagnostic& record) {
        return record.severity == Severity::Error;
    }));
}

TEST_F(HostRoundTest, LaterCheckpointAtOneOffsetWins) {
    const std::string text = " nop\ncp:\n nop\n";
    // Both checkpoints lie at offset 5, just after ` nop` and its newline. The later entry
    // replaces the earlier one instead of adding a second capture.
    HostRoundResult result = round(text, {at_line(text, "cp", 3), at_line(text, "cp", 7)});
    EXPECT_EQ(capture_ids(result), std::vector<std::uint64_t>{7});
}

// A checkpoint is tied to a place in the source, so three rounds of the body pass it three times
// and give three captures with the same id.
TEST_F(HostRoundTest, CheckpointInsideRepeatIsCapturedEachTime) {
    const std::string text = " rept 3\ncp5:\n nop\n endr\n";
    HostRoundResult result = round(text, {at_line(text, "cp5", 5)});
    EXPECT_EQ(capture_ids(result), (std::vector<std::uint64_t>{5, 5, 5}));
}

TEST_F(HostRoundTest, MarksSymbolsAndMacrosAtCheckpoints) {
    const std::string text = "x equ 5\n"
                             "m macro a,b=2\n"
                             " nop\n"
                             " endm\n"
                             " pushcpu\n"
                             "cp0:\n"
                             " popcpu\n"
                             "cp1:\n";
    HostRoundResult result = round(text, {at_line(text, "cp0", 0), at_line(text, "cp1", 1)});
    ASSERT_EQ(capture_ids(result), (std::vector<std::uint64_t>{0, 1}));
    const HostDefinitions& first = result.captures[0].definitions;
    // `pushcpu` leaves the mark 0 and `popcpu` the mark 1. The second capture holds 1 alone, so
    // marks do not pile up from one capture to the next.
    EXPECT_EQ(first.marks, std::vector<std::uint8_t>{0});
    EXPECT_EQ(result.captures[1].definitions.marks, std::vector<std::uint8_t>{1});
    EXPECT_EQ(first.symbols.at("x"), 5);
    ASSERT_EQ(host_macro_names(first), std::vector<std::string>{"m"});
    const MacroDef& macro = first.macros[0].definition;
    EXPECT_EQ(macro.params, (std::vector<std::string>{"a", "b"}));
    // `defaults` runs parallel to `params`: `a` has an empty slot, and `b` has its default as the
    // text "2", not as a number.
    ASSERT_EQ(macro.defaults.size(), 2u);
    EXPECT_FALSE(macro.defaults[0].has_value());
    EXPECT_EQ(macro.defaults[1], "2");
}

TEST_F(HostRoundTest, RerunKeepsOnlyTheFinalRunsCaptures) {
    // `later` is defined after the conditional that reads it, so only a run that already knows its
    // value can take the block. Captures kept from an earlier run would add to the two ids
    // expected here.
    const std::string text = " if later\n"
                             "cp0:\n"
                             " endif\n"
                             "cp1:\n"
                             " pushcpu\n"
                             "later equ 1\n";
    HostRoundResult result = round(text, {at_line(text, "cp0", 0), at_line(text, "cp1", 1)});
    ASSERT_EQ(capture_ids(result), (std::vector<std::uint64_t>{0, 1}));
    // `pushcpu` stands after both checkpoints, so its mark could show up in them only if it were
    // left over from an earlier run.
    EXPECT_TRUE(result.captures[0].definitions.marks.empty());
    EXPECT_TRUE(result.captures[1].definitions.marks.empty());
}

TEST(HostCheckpointLabelsTest, NestedLabelledStatementsAtOffsets) {
    ::fs::MemFs files = ::fs::new_mem_fs();
    const std::string text = " if 1\nin:\n nop\n endif\nout: nop\nplain: nop\n";
    Diagnostics sink = default_diagnostics();
    ParsedStatements parsed =
        parse_source_text(Dialect::Vasm, dialect_pass_profile(Dialect::Vasm), text, "t.s",
                          new_definition_table(), std::nullopt, sink);
    // The third offset points at a ` nop` without a label, and `plain` has a label but no offset,
    // so neither is collected. `in` is found although it is nested in the conditional.
    std::unordered_map<std::uint32_t, std::uint64_t> offsets{
        {static_cast<std::uint32_t>(text.find("in:")), 1},
        {static_cast<std::uint32_t>(text.find("out:")), 2},
        {static_cast<std::uint32_t>(text.find(" nop")), 3}};
    NameMap<std::uint64_t> labels;
    collect_checkpoint_labels(parsed.statements, offsets, labels);
    EXPECT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels.at("in"), 1u);
    EXPECT_EQ(labels.at("out"), 2u);
}

} // namespace
} // namespace asm_core
