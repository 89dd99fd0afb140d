// Definitions that wait for later labels: the journal pass 1 writes, its
// replay after pass 1 and after every relayout round, the equates the
// layout re-derives, deferred reservations and REPT counts.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "asm-core/src/driver/assemble_in_memory.hpp"
#include "asm-core/src/driver/assemble_source.hpp"
#include "asm-core/src/driver/assembly_passes.hpp"
#include "asm-core/src/passes/definition_replay.hpp"
#include "asm-core/tests/support/assembly_outcome.hpp"
#include "asm-core/tests/support/execution_test_support.hpp"
#include "fs/src/mem/mem_fs.hpp"

namespace asm_core {
namespace {

using testing_support::message_text;
using testing_support::raw_options;

// The last `count` bytes of a raw image, or the failure's messages.
std::vector<std::uint8_t> replay_tail(std::string_view source, std::size_t count,
                                      std::string& failure) {
    auto result = assemble_to_bytes_in_memory(source, "t.s", raw_options());
    if (!result) {
        failure = message_text(result.error().diagnostics);
        return {};
    }
    count = std::min(count, result->size());
    return std::vector<std::uint8_t>(result->end() - static_cast<std::ptrdiff_t>(count),
                                     result->end());
}

std::vector<std::string> replay_errors(std::string_view source) {
    std::vector<std::string> errors;
    auto result = assemble_in_memory(source, "t.s", raw_options());
    if (result) {
        return errors;
    }
    for (const Diagnostic& record : result.error().diagnostics) {
        if (record.severity == Severity::Error) {
            errors.push_back(record.message);
        }
    }
    return errors;
}

TEST(DefinitionReplayTest, PassOneJournalsAndReplayHandsLabelDifferencesToTheTape) {
    using execution_testing::block_run;
    auto run = block_run("x\tequ\tlater-start\nstart:\tnop\nlater:\tnop\nk\tequ\t5\n");
    run_statement_pass(run->state, false, run->pass1);
    PassState& state = run->state;

    // Two definitions (x unknown, k a number written out, kept apart from
    // the entries) and one snapshot per label.
    std::vector<std::string> deferred;
    std::vector<std::string> snapshots;
    for (const JournalEntry& entry : state.journal.entries) {
        if (const auto* definition = std::get_if<DeferredDefinition>(&entry)) {
            deferred.push_back(definition->name + (definition->value_unknown ? "?" : ""));
        }
    }
    for (const JournalConstant& constant : state.journal.constants) {
        deferred.push_back(fmt::format("{}={}@{}",
                                       journal_constant_name(state.model.symbols, constant),
                                       constant.value, constant.position));
    }
    for (const JournalSnapshot& snapshot : state.journal.snapshots) {
        snapshots.push_back(fmt::format("{}@{}", snapshot.name, snapshot.position));
    }
    EXPECT_EQ(deferred, (std::vector<std::string>{"x?", "k=5@1"}));
    EXPECT_EQ(snapshots, (std::vector<std::string>{"start@1", "later@1"}));
    EXPECT_EQ(lookup_symbol(state.model.symbols, "x"), nullptr);
    EXPECT_TRUE(state.layout.tape.equates.empty());

    replay_definitions(state, run->pass1);
    EXPECT_TRUE(run->pass1.records.empty());
    // No deferred definition names either label: replay can never restore
    // their snapshots, so it keeps none.
    EXPECT_TRUE(state.journal.snapshots.empty());
    const Symbol* x = lookup_symbol(state.model.symbols, "x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->value, 2);
    EXPECT_TRUE(x->section.is_absolute());
    // The difference follows both labels in every relayout round.
    ASSERT_FALSE(state.layout.tape.equates.empty());
    const TapeEquate& equate = state.layout.tape.equates.back();
    EXPECT_EQ(equate.name, "x");
    EXPECT_EQ(equate.first.name, "later");
    EXPECT_EQ(equate.first.coefficient, 1);
    ASSERT_TRUE(equate.second.has_value());
    EXPECT_EQ(equate.second->name, "start");
    EXPECT_EQ(equate.second->coefficient, -1);
    EXPECT_EQ(equate.offset, 0);
    EXPECT_FALSE(equate.alias);
}

struct ReplayBytesCase {
    const char* name;
    const char* source;
    std::vector<std::uint8_t> tail;
};

TEST(DefinitionReplayTest, ForwardDefinitionsFollowTheRelaxedLayout) {
    // "bra far" over 200 bytes grows to its word form after pass 1, moving
    // every label after it by two.
    const ReplayBytesCase cases[] = {
        {"equate of a later label", "x\tequ\tlater-1\n\tdc.w\tx\nlater:\tnop\n",
         {0x00, 0x01, 0x4E, 0x71}},
        {"equate of a later label behind a growing branch",
         "x\tequ\tlater-1\n\tbra\tfar\n\tds.b\t200\nfar:\tnop\nlater:\tnop\n\tdc.w\tx\n",
         {0x4E, 0x71, 0x4E, 0x71, 0x00, 0xCD}},
        {"difference of two labels", "size\tequ\tend-start\nstart:\tdc.w\t1,2,3\nend:\n\tdc.w\tsize\n",
         {0x00, 0x03, 0x00, 0x06}},
        {"location counter after a growing branch",
         "\tbra\tfar\nx\tequ\t*+2\n\tds.b\t200\nfar:\tnop\n\tdc.w\tx\n", {0x4E, 0x71, 0x00, 0x06}},
        {"chain of equates through a later label",
         "y\tequ\tx+2\nx\tequ\tlater\n\tbra\tfar\n\tds.b\t200\nfar:\tnop\nlater:\tdc.w\ty\n",
         {0x4E, 0x71, 0x00, 0xD0}},
        // a is no replayed name: x reads the 1 it held there, not the 100.
        {"a counter read at the definition",
         "a\tset\t1\nx\tequ\tlater-start+a\na\tset\t100\nstart:\tnop\nlater:\tdc.w\tx\n",
         {0x4E, 0x71, 0x00, 0x03}},
    };
    for (const ReplayBytesCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string failure;
        EXPECT_EQ(replay_tail(c.source, c.tail.size(), failure), c.tail) << failure;
    }
}

TEST(DefinitionReplayTest, DirectivesBetweenDeferredDefinitionsOfANameHoldTheirValueThere) {
    // x is defined again by replay (a SET of a later label) and also by RS
    // fields in between; a definition written after a field reads the
    // field's value in every round, not the SET's.
    const char* tail = "start:\tbra\tfar\n\tds.b\t200\nfar:\tnop\nlater:\tnop\n";
    const ReplayBytesCase cases[] = {
        {"field between two SETs",
         "x\tset\tlater-start\n\trsreset\nx\trs.w\t1\nq\tequ\tx\nx\tset\tx+later-far\n"
         "\trsreset\n\trs.l\t5\nx\trs.w\t1\n",
         {0x00, 0x14, 0x00, 0x00}},
        {"field before a SET read by an equate",
         "\trsreset\nx\trs.w\t1\ny\tequ\tx+later-start\nx\tset\tlater-start\nz\tequ\tx+1\n"
         "\trsreset\n\trs.b\t12\nx\trs.l\t3\nq\tequ\tx+later\n",
         {0x00, 0x0C, 0x00, 0xCE, 0x00, 0xCF, 0x00, 0xDA}},
        {"field before a REPT of SETs",
         "\trsreset\nx\trs.w\t1\n\trept\t2\nx\tset\tx+later-start\n\tendr\nq\tequ\tx\n"
         "\trsreset\n\trs.b\t3\nx\trs.w\t1\n",
         {0x00, 0x03, 0x01, 0x9C}},
    };
    for (const ReplayBytesCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool four_values = c.tail.size() == 8;
        const std::string source = std::string(c.source) + tail +
                                   (four_values ? "\tdc.w\tx,y,z,q\n" : "\tdc.w\tx,q\n");
        std::string failure;
        EXPECT_EQ(replay_tail(source, c.tail.size(), failure), c.tail) << failure;
    }
}

TEST(DefinitionReplayTest, ConditionOnALaterEquateSettlesInASecondRun) {
    std::string failure;
    const std::vector<std::uint8_t> nop{0x4E, 0x71};
    EXPECT_EQ(replay_tail("\tif later\n\tnop\n\tendif\nlater\tequ 1\n", 4, failure), nop)
        << failure;
    EXPECT_EQ(replay_tail("later\tequ 1\n\tif later\n\tnop\n\tendif\n", 4, failure), nop)
        << failure;
    // Pass 1 fails in the arm the unknown count chose; the later passes
    // know n and succeed, and the pass-1 error is gone.
    EXPECT_EQ(replay_tail("\trept\tn\nx\tset\t1\n\tendr\n\tif\tn\n\telse\n\tfail\t\"not yet\"\n"
                          "\tendif\nn\tequ\t1\n\tdc.w\tx\n",
                          2, failure),
              (std::vector<std::uint8_t>{0x00, 0x01}))
        << failure;
    // The outcome flips with every run: the nop moves the label it tests.
    EXPECT_EQ(replay_errors("start:\n\tif later-start=0\n\tnop\n\tendif\nlater:\n"),
              std::vector<std::string>{"conditional execution did not converge"});
}

// A pass 1 with errors goes on only for work the later passes may settle: a
// REPT count still waiting for a later definition does, one pass 1 knew does
// not (the run ends with pass 1's own messages; the equate warning is the
// final pass's).
TEST(DefinitionReplayTest, FailedPassOneGoesOnOnlyForForwardReptCounts) {
    struct PassOneFailureCase {
        const char* name;
        const char* source;
        const char* messages;
    };
    const PassOneFailureCase cases[] = {
        {"a known count", "\trept\t2\n\tnop\n\tendr\n\tfail\t\"stop\"\nx\tequ\tnowhere\n",
         "4:2: fail: stop\n"},
        {"a forward count",
         "\trept\tn\n\tnop\n\tendr\n\tfail\t\"stop\"\nx\tequ\tnowhere\nn\tequ\t2\n",
         "4:2: fail: stop\n5:7: cannot resolve equate\n1:2: forward REPT count must be known "
         "before executing this body; only scalar definitions and INCDIR support deferred "
         "execution\n"},
        {"a known count of a deferred body",
         "\trept\t2\nx\tset\t1\n\tendr\n\tfail\t\"stop\"\ny\tequ\tnowhere\n",
         "4:2: fail: stop\n"},
        // The first run goes on; its final pass runs the body, so a second
        // run follows, which knows n from the first and ends after pass 1.
        {"a forward count of a deferred body",
         "\trept\tn\nx\tset\t1\n\tendr\n\tfail\t\"stop\"\ny\tequ\tnowhere\nn\tequ\t2\n",
         "4:2: fail: stop\n"},
    };
    for (const PassOneFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = assemble_in_memory(c.source, "t.s", raw_options());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(message_text(result.error().diagnostics), c.messages);
    }
}

TEST(DefinitionReplayTest, DefinitionsThatNeverSettleAreReported) {
    // Every round starts from the values the last one left: a grows by one
    // each time.
    EXPECT_EQ(replay_errors("a\tset\tb+1\nb\tset\t5\nb\tset\ta\n\tdc.w\ta\n"),
              std::vector<std::string>{"definition replay did not converge"});
}

TEST(DefinitionReplayTest, ForwardReptCounts) {
    struct ReptCountCase {
        const char* name;
        const char* source;
        std::vector<std::string> errors;
    };
    const ReptCountCase cases[] = {
        {"a body that emits code cannot wait for its count",
         "\trept\tn\n\tnop\n\tendr\nn\tequ\t2\n",
         {"forward REPT count must be known before executing this body; only scalar "
          "definitions and INCDIR support deferred execution"}},
        {"a count the layout changes",
         "start:\tbra\tfar\nend:\n\trept\tend-start\n\tnop\n\tendr\n\tds.b\t200\nfar:\tnop\n",
         {"REPT count changes after deferred definitions; only scalar definitions and INCDIR "
          "support deferred execution"}},
        {"a later count of 0 runs nothing", "\trept\tn\n\tnop\n\tendr\nn\tequ\t0\n", {}},
        {"counts written out before one the layout changes",
         "\trept\t2\n\tnop\n\tendr\n\trept\t2\n\tnop\n\tendr\nstart:\tbra\tfar\nend:\n"
         "\trept\t1\n\tnop\n\tendr\n\trept\tend-start\n\tnop\n\tendr\n\tds.b\t200\nfar:\tnop\n",
         {"REPT count changes after deferred definitions; only scalar definitions and INCDIR "
          "support deferred execution"}},
    };
    for (const ReptCountCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replay_errors(c.source), c.errors);
    }
}

TEST(DefinitionReplayTest, DeferredBodiesOfDefinitionsRunWithTheFinalCount) {
    std::string failure;
    EXPECT_EQ(replay_tail("x\tset\t0\n\trept\tn\nx\tset\tx+1\n\tendr\nn\tequ\t3\n\tdc.w\tx\n", 2,
                          failure),
              (std::vector<std::uint8_t>{0x00, 0x03}))
        << failure;
    // A name defined only in a deferred body exists when its count is not 0.
    const std::string deferred_name = "\trept\tn\ny\tset\t1\n\tendr\nn\tequ\t{}\n\tifd\ty\n"
                                      "\tdc.w\t1\n\tendif\n\tnop\n";
    EXPECT_EQ(replay_tail(fmt::format(fmt::runtime(deferred_name), 0), 4, failure),
              (std::vector<std::uint8_t>{0x4E, 0x71}))
        << failure;
    EXPECT_EQ(replay_tail(fmt::format(fmt::runtime(deferred_name), 2), 4, failure),
              (std::vector<std::uint8_t>{0x00, 0x01, 0x4E, 0x71}))
        << failure;
    // A reservation sized by later labels: start and later move with it.
    EXPECT_EQ(replay_tail("\tds.b\tlater-start\nstart:\tnop\nlater:\tdc.w\tlater\n", 8, failure),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x4E, 0x71, 0x00, 0x04}))
        << failure;
}

TEST(DefinitionReplayTest, WordAlignmentAfterADeferredByteReservationFollowsTheLayout) {
    // Pass 1 reserves nothing for x and pads the odd dc.b; the final count
    // decides whether the padding stays.
    const std::string source = "\tnop\n\tds.b\tx\n\tdc.b\t$AA\n\teven\n\tdc.w\t1\nx\tequ\t{}\n";
    struct EvenPaddingCase {
        int count;
        std::vector<std::uint8_t> image;
    };
    const EvenPaddingCase cases[] = {
        {3, {0x4E, 0x71, 0, 0, 0, 0xAA, 0x00, 0x01}},
        {2, {0x4E, 0x71, 0, 0, 0xAA, 0, 0x00, 0x01}},
    };
    for (const EvenPaddingCase& c : cases) {
        SCOPED_TRACE(c.count);
        auto result = assemble_to_bytes_in_memory(fmt::format(fmt::runtime(source), c.count), "t.s",
                                                  raw_options());
        ASSERT_TRUE(result.has_value()) << message_text(result.error().diagnostics);
        EXPECT_EQ(*result, c.image);
    }
}

TEST(DefinitionReplayTest, AForwardEquateSettlesInTwoRounds) {
    using execution_testing::block_run;
    auto run = block_run("x\tequ\tlater-1\n\tdc.w\tx\nlater:\tnop\n");
    run_statement_pass(run->state, false, run->pass1);
    // The first round gives x its value, the second finds it unchanged.
    EXPECT_EQ(replay_definitions(run->state, run->pass1), 2u);
    const Symbol* x = lookup_symbol(run->state.model.symbols, "x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->value, 1);
    // Nothing deferred, nothing replayed.
    auto plain = block_run("x\tequ\t1\nlater:\tnop\n");
    run_statement_pass(plain->state, false, plain->pass1);
    EXPECT_EQ(replay_definitions(plain->state, plain->pass1), 0u);
}

// Equates that read equates defined after them settle in dependency order:
// a round in source order would settle one link of a chain written
// backwards per round. A name set more than once keeps its place, and the
// equates that read it theirs.
TEST(DefinitionReplayTest, ChainsOfLaterEquatesSettleInTwoRoundsWhateverTheirOrder) {
    using execution_testing::block_run;
    std::string backwards;
    for (int i = 0; i < 300; ++i) {
        backwards += fmt::format("e{}\tequ\te{}+1\n", i, i + 1);
    }
    std::string both_ways;
    for (int i = 0; i < 150; ++i) {
        // The links of f read the next one and a link of e, which the
        // first ones read long before e settles and the last ones after.
        both_ways += fmt::format("e{}\tequ\te{}+1\n", i, i + 1);
        both_ways += fmt::format("f{}\tequ\tf{}+e{}-e{}\n", i, i + 1, 150 - i, 150 - i);
    }
    struct ChainCase {
        const char* name;
        std::string source;
        const char* symbol;
        std::int32_t value;
        // Where a link keeps its journal place, the rounds are not its
        // chain's to count.
        bool two_rounds = true;
    };
    const std::string tail = "\tdc.w\te0\n\tnop\nlater:\tnop\n";
    const ChainCase cases[] = {
        {"a chain written backwards", backwards + "e300\tequ\tlater-2\n" + tail, "e0", 302},
        {"two chains read across each other",
         both_ways + "e150\tequ\tlater-here-2\nf150\tequ\te0\nhere:\n" + tail, "f0", 152},
        {"a link that reads a name set twice",
         "s\tset\t5\ne0\tequ\ts+e1\ns\tset\tlater\ne1\tequ\tlater-2\n" + tail, "e0", 7,
         false},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = block_run(c.source);
        run_statement_pass(run->state, false, run->pass1);
        // The first round gives every link its value, the second finds
        // them unchanged.
        const std::uint64_t rounds = replay_definitions(run->state, run->pass1);
        if (c.two_rounds) {
            EXPECT_EQ(rounds, 2u);
        }
        const Symbol* symbol = lookup_symbol(run->state.model.symbols, c.symbol);
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(symbol->value, c.value);
        EXPECT_FALSE(run->pass1.had_error);
    }
}

TEST(DefinitionReplayTest, RunsAreCountedAndPrintTextsShownOnce) {
    using execution_testing::block_run;
    struct RunCountCase {
        const char* name;
        const char* source;
        bool succeeds;
        int runs;
        std::vector<std::string> shown;
    };
    const RunCountCase cases[] = {
        {"a condition on a later equate", "\tif later\n\tprint \"in\"\n\tnop\n\tendif\nlater\tequ 1\n",
         true, 2, {"in"}},
        {"the same condition after its equate", "later\tequ 1\n\tif later\n\tprint \"in\"\n\tnop\n\tendif\n",
         true, 1, {"in"}},
        // The nop moves the label the condition tests: the second run ends
        // where the first did.
        {"an outcome flipping every run", "start:\n\tif later-start=0\n\tnop\n\tendif\nlater:\n",
         false, 2, {}},
    };
    for (const RunCountCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = block_run(c.source);
        std::vector<std::string> shown;
        run->state.inputs.base_options.message_hook = [&shown](std::string_view text) {
            shown.emplace_back(text);
        };
        run->state.settings.options.message_hook = run->state.inputs.base_options.message_hook;
        CountedAssemblyRuns counted = run_counted_assembly_passes(run->state, run->pass1);
        EXPECT_EQ(counted.succeeded, c.succeeds);
        EXPECT_EQ(counted.runs, c.runs);
        EXPECT_EQ(shown, c.shown);
        if (c.succeeds) {
            EXPECT_EQ(run->state.model.sections.text.bytes,
                      (std::vector<std::uint8_t>{0x4E, 0x71}));
        } else {
            EXPECT_EQ(execution_testing::block_messages(run->pass1),
                      std::vector<std::string>{"conditional execution did not converge"});
        }
    }
}

TEST(DefinitionReplayTest, ReplayReadsStringSymbolsAsTheyWereAtTheStatement) {
    // x waits for a later label, and s is redefined before replay runs: the
    // reservation sized by x must see the text s held at x.
    struct StringReplayCase {
        Dialect dialect;
        const char* name;
        const char* value;
        const char* early;
        const char* late;
        std::size_t bytes;
    };
    const StringReplayCase cases[] = {
        {Dialect::Devpac3, "the text as a number", "s", "2", "6", 2},
        {Dialect::Devpac3, "a byte of the text", "2:s-48", "13", "57", 3},
        {Dialect::Devpac3, "an element of a list", "s:0", "$(4,1)", "$(9,9)", 4},
        {Dialect::Easyrider, "a text joined to another", "s::\"1\"", "1", "3", 11},
    };
    for (const StringReplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source =
            fmt::format("s\tsetstr\t{}\nx\tequ\tlater-later+{}\ns\tsetstr\t{}\n"
                        "later:\tnop\n\tds.b\tx\n\tdc.b\t$AA\n",
                        std::string_view(c.early).starts_with('$') ? c.early
                                                                   : fmt::format("\"{}\"", c.early),
                        c.value,
                        std::string_view(c.late).starts_with('$') ? c.late
                                                                  : fmt::format("\"{}\"", c.late));
        AssembleOptions options = raw_options();
        options.dialect = c.dialect;
        auto result = assemble_to_bytes_in_memory(source, "t.s", options);
        ASSERT_TRUE(result.has_value()) << message_text(result.error().diagnostics);
        std::vector<std::uint8_t> expected{0x4E, 0x71};
        expected.resize(2 + c.bytes, 0);
        expected.push_back(0xAA);
        EXPECT_EQ(*result, expected);
    }
}

TEST(DefinitionReplayTest, DeferredBodiesFromExpansionsAndIncludedFiles) {
    // The REPT waits for n; its statement list came from a macro expansion
    // or an included file and must still be there when replay runs it.
    const std::string body = "\trept\tn\nx\tset\tx+2\n\tendr\n";
    struct ExpansionReplayCase {
        const char* name;
        std::string source;
    };
    const ExpansionReplayCase cases[] = {
        {"macro", "m\tmacro\n" + body + "\tendm\nx\tset\t0\n\tm\nn\tequ\t3\n\tdc.w\tx\n"},
        {"included file", "x\tset\t0\n\tinclude\t\"body.s\"\nn\tequ\t3\n\tdc.w\tx\n"},
        {"file included by a macro",
         "m\tmacro\n\tinclude\t\"body.s\"\n\tendm\nx\tset\t0\n\tm\nn\tequ\t3\n\tdc.w\tx\n"},
        {"irp", "x\tset\t0\n\tirp\tv,1\n" + body + "\tendr\nn\tequ\t3\n\tdc.w\tx\n"},
    };
    for (const ExpansionReplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        ::fs::MemFs files = ::fs::new_mem_fs();
        ASSERT_TRUE(
            files.write_file("body.s", std::vector<std::uint8_t>(body.begin(), body.end()))
                .has_value());
        auto result = assemble_to_bytes(c.source, "t.s", raw_options(), files);
        ASSERT_TRUE(result.has_value()) << message_text(result.error().diagnostics);
        EXPECT_EQ(*result, (std::vector<std::uint8_t>{0x00, 0x06}));
    }
}

TEST(DefinitionReplayTest, FileSizesFollowTheIncludeDirectoriesInForce) {
    // sub/f.bin is found only once the INCDIR has run: pass 1 sees no such
    // file, replay and pass 2 see the INCDIR of the REPT whose count came
    // later, or an INCDIR written after a first query of the same name.
    struct FileSizeDirsCase {
        const char* name;
        const char* source;
        std::vector<std::uint8_t> image;
    };
    const FileSizeDirsCase cases[] = {
        {"incdir in a deferred rept",
         "\trept\tn\n\tincdir\t\"sub\"\n\tendr\n\tds.b\t^^filesize \"f.bin\"\n"
         "n\tequ\t1\n\tdc.b\t1\n",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"incdir after a first query",
         "\tdc.b\t^^filesize \"f.bin\"\n\tincdir\t\"sub\"\n\tdc.b\t^^filesize \"f.bin\"\n",
         {0, 10}},
    };
    for (const FileSizeDirsCase& c : cases) {
        SCOPED_TRACE(c.name);
        ::fs::MemFs files = ::fs::new_mem_fs();
        ASSERT_TRUE(files.create_dir_all("sub").has_value());
        ASSERT_TRUE(files.write_file("sub/f.bin", std::vector<std::uint8_t>(10, 0xAA)).has_value());
        AssembleOptions options = raw_options();
        options.dialect = Dialect::Rmac;
        auto result = assemble_to_bytes(c.source, "t.s", options, files);
        ASSERT_TRUE(result.has_value()) << message_text(result.error().diagnostics);
        EXPECT_EQ(*result, c.image);
    }
}

// A macro that calls itself from a REPT which counts with SET, as a fuzzer
// found it, one call per level: the chain stops at the nesting limit and
// pass 1 journals each executed SET and REPT once. The REPT records hold
// counts pass 1 knew, so they keep no failed run going.
TEST(DefinitionReplayTest, SelfCallingMacroCountingInARepeatStopsAtTheNestingLimit) {
    const std::string source = "push\tmacro\n"
                               "\tmove.\\0\t\\1,-(sp)\n"
                               "count\tset\t0\n"
                               "\trept\t1\n"
                               "count\tset\tcount+1\n"
                               "\tpush.w\t#count\n"
                               "\tendr\n"
                               "\tendm\n"
                               "\tpush.w\t#1\n"
                               "count\tnop\n";
    auto run = execution_testing::block_run(source, Dialect::Devpac2);
    run_statement_pass(run->state, false, run->pass1);
    std::size_t definitions = 0;
    std::size_t repeats = 0;
    for (const JournalEntry& entry : run->state.journal.entries) {
        definitions += std::holds_alternative<DeferredDefinition>(entry) ? 1 : 0;
        repeats += std::holds_alternative<ReptRecordEntry>(entry) ? 1 : 0;
    }
    // 32 expansions ran, each with two SETs and one REPT; the 33rd call was
    // refused. The SETs of 0 are journaled as constants.
    EXPECT_EQ(definitions, 32u);
    EXPECT_EQ(run->state.journal.constants.size(), 32u);
    // The REPT's count is written out: its record is journaled once, not
    // once per expansion.
    EXPECT_EQ(repeats, 1u);
    EXPECT_EQ(run->state.progress.expansion_depth, 0u);

    AssembleOptions options = raw_options();
    options.dialect = Dialect::Devpac2;
    auto result = assemble_in_memory(source, "t.s", options);
    ASSERT_FALSE(result.has_value());
    // Every REPT count was known in pass 1: the run ends with pass 1's own
    // messages, without replays or a final pass.
    EXPECT_EQ(message_text(result.error().diagnostics),
              "9:2: macro 'push' exceeded recursion limit of 32\n"
              "10:1: symbol 'count' already defined\n");
}

// Self-calling macros that branch at every level run until the expansion
// budget stops them, after many calls were refused at the nesting limit:
// each limit is reported once, at the outermost call, and the run ends
// with pass 1's messages.
TEST(DefinitionReplayTest, BranchingSelfCallingMacrosStopAtTheirLimits) {
    struct LimitCase {
        Dialect dialect;
        std::string source;
        std::string messages;
    };
    std::string long_argument = "#1";
    for (int term = 0; term < 60; ++term) {
        long_argument += "+1";
    }
    const LimitCase cases[] = {
        // Two calls per level from a REPT that counts with SET: every
        // expansion journals its SETs and a REPT record deep in the frames.
        // The pass runs out of steps before the bytes, and stops.
        {Dialect::Devpac2,
         "push\tmacro\n\tmove.\\0\t\\1,-(sp)\ncount\tset\t0\n\trept\t1\n"
         "count\tset\tcount+1\n\tpush.w\t#count\n\tpush.w\t#count\n\tendr\n\tendm\n"
         "\tpush.w\t#1\ncount\tnop\n",
         "10:2: macro 'push' exceeded recursion limit of 32\n"
         "10:2: statement execution budget exceeded: nested repeats or macro calls run too "
         "long\n"},
        // A label in a REPT of eight that counts with SET and calls itself
        // once per iteration, Gas-style: every level binds and journals a
        // label per iteration. The blank run makes each expansion long, so the
        // budget stops it after a few thousand expansions.
        {Dialect::Gas,
         "push\tmacro\n\tmove.\\0\t\\1,-(sp)\ncount\tset\t0\n\trept\t8\n"
         "count\tset\tcount+1\nlab\\@\tnop\n\tpush.w\t#count\n\tendr\n\tnop" +
             std::string(4000, ' ') + "\t\n\tendm\n\tpush.w\t#1\ncount\tnop\n",
         "11:2: macro 'push' exceeded recursion limit of 32\n"
         "11:2: macro/REPT/IRP/IRPC expansion too large\n"
         "12:1: symbol 'count' already defined\n"},
        // Two calls per level through the sized call, with long arguments:
        // deep expansions cost steps faster than bytes.
        {Dialect::Mri,
         "push\tmacro\n\tmove.\\0\t\\1,-(sp)\nc0\tset\t0\nc1\tset\t1\n\tpush.w\t" +
             long_argument + "\n\tpush.w\t" + long_argument + "\n\tendm\n\tpush.w\t#1\n\tend\n",
         "8:2: macro 'push' exceeded recursion limit of 32\n"
         "8:2: statement execution budget exceeded: nested repeats or macro calls run too "
         "long\n"},
    };
    for (const LimitCase& entry : cases) {
        SCOPED_TRACE(entry.source);
        AssembleOptions options = raw_options();
        options.dialect = entry.dialect;
        auto result = assemble_in_memory(entry.source, "t.s", options);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(message_text(result.error().diagnostics), entry.messages);
    }
}

// The journal's entries of one kind, in order.
template <typename Entry>
std::vector<const Entry*> journaled(const PassState& state) {
    std::vector<const Entry*> found;
    for (const JournalEntry& entry : state.journal.entries) {
        if (const auto* held = std::get_if<Entry>(&entry)) {
            found.push_back(held);
        }
    }
    return found;
}

TEST(DefinitionReplayTest, DefinitionsRunByExpansionsShareTheirJournalPlace) {
    // A REPT whose body calls a macro journals every SET it and the macro
    // run, one entry per executed definition: the entries must not copy
    // what stays the same between them, and replay's count records share
    // the REPT's execution paths instead of copying them every round.
    const std::string source = "count\tset\t0\n"
                               "push\tmacro\n"
                               "count\tset\tcount+1\n"
                               "\tmove.\\0\t\\1,-(sp)\n"
                               "\tendm\n"
                               "\trept\t3\n"
                               "count\tset\tcount+1\n"
                               "\tpush.w\t#count\n"
                               "\tendr\n"
                               "\tdc.w\tcount\n";
    auto run = execution_testing::block_run(source, Dialect::Devpac2);
    run_statement_pass(run->state, false, run->pass1);
    ASSERT_FALSE(run->pass1.had_error);
    const std::vector<const DeferredDefinition*> definitions =
        journaled<DeferredDefinition>(run->state);
    const std::vector<const ReptRecordEntry*> repts = journaled<ReptRecordEntry>(run->state);
    const ReptRecordEntry* rept = repts.empty() ? nullptr : repts.back();
    // The first SET, of 0, is a constant; the six others read `count`.
    ASSERT_EQ(definitions.size(), 6u);
    EXPECT_EQ(run->state.journal.constants.size(), 1u);
    for (const DeferredDefinition* definition : definitions) {
        EXPECT_EQ(definition->context.place, definitions.front()->context.place);
    }
    ASSERT_NE(rept, nullptr);
    replay_definitions(run->state, run->pass1);
    ASSERT_EQ(run->state.journal.deferred_repeats.size(), 1u);
    EXPECT_EQ(run->state.journal.deferred_repeats.front().paths, rept->paths);

    AssembleOptions options = raw_options();
    options.dialect = Dialect::Devpac2;
    auto result = assemble_to_bytes_in_memory(source, "t.s", options);
    ASSERT_TRUE(result.has_value()) << message_text(result.error().diagnostics);
    EXPECT_EQ(*result, (std::vector<std::uint8_t>{0x3F, 0x3C, 0x00, 0x02, 0x3F, 0x3C, 0x00, 0x04,
                                                  0x3F, 0x3C, 0x00, 0x06, 0x00, 0x06}));
}

TEST(DefinitionReplayTest, CountsWrittenOutAreJournaledOnce) {
    // Only the REPT with a count to derive adds a record of its own; the
    // counts written out share the first one's, which keeps replay running
    // as it would for all of them. Each body still runs its count of times.
    const std::string source = "\trept\t2\n\tnop\n\tendr\n"
                               "\trept\tn\n\tnop\n\tendr\n"
                               "\trept\t3\n\tnop\n\tendr\n"
                               "n\tequ\t1\n";
    auto run = execution_testing::block_run(source);
    run_statement_pass(run->state, false, run->pass1);
    ASSERT_FALSE(run->pass1.had_error);
    const std::vector<const ReptRecordEntry*> repts = journaled<ReptRecordEntry>(run->state);
    ASSERT_EQ(repts.size(), 2u);
    EXPECT_EQ(repts[0]->pass1_count, 2);
    EXPECT_EQ(repts[1]->pass1_count, std::nullopt);
    replay_definitions(run->state, run->pass1);
    EXPECT_EQ(run->state.journal.deferred_repeats.size(), 2u);

    EXPECT_EQ(replay_errors(source),
              std::vector<std::string>{"forward REPT count must be known before executing this "
                                       "body; only scalar definitions and INCDIR support "
                                       "deferred execution"});
    auto result = assemble_to_bytes_in_memory(
        "\trept\t2\n\tnop\n\tendr\n\trept\t-1\n\tnop\n"
        "\tendr\n\trept\t3\n\tdc.b\t1\n\tendr\n",
        "t.s", raw_options());
    ASSERT_TRUE(result.has_value()) << message_text(result.error().diagnostics);
    EXPECT_EQ(*result, (std::vector<std::uint8_t>{0x4E, 0x71, 0x4E, 0x71, 1, 1, 1}));
}

TEST(DefinitionReplayTest, DefinitionsUnderEachGlobalLabelShareOnePlaceAndKeepTheirScope) {
    // Each equate waits for a local label defined after it, so replay
    // evaluates it under the scope it was written in. The scope changes at
    // every global label; the rest of the place does not, and is shared.
    const std::string source = "first\tnop\n"
                               "val1\tequ\t.x-first\n"
                               ".x\tnop\n"
                               "second\tnop\n"
                               "val2\tequ\t.x-second\n"
                               "\tnop\n"
                               ".x\tnop\n"
                               "\tdc.w\tval1,val2\n";
    auto run = execution_testing::block_run(source, Dialect::Devpac2);
    run_statement_pass(run->state, false, run->pass1);
    ASSERT_FALSE(run->pass1.had_error);
    const std::vector<const DeferredDefinition*> definitions =
        journaled<DeferredDefinition>(run->state);
    ASSERT_EQ(definitions.size(), 2u);
    EXPECT_EQ(definitions[0]->context.scope, "first");
    EXPECT_EQ(definitions[1]->context.scope, "second");
    EXPECT_EQ(definitions[0]->context.place, definitions[1]->context.place);

    AssembleOptions options = raw_options();
    options.dialect = Dialect::Devpac2;
    auto result = assemble_to_bytes_in_memory(source, "t.s", options);
    ASSERT_TRUE(result.has_value()) << message_text(result.error().diagnostics);
    EXPECT_EQ(*result, (std::vector<std::uint8_t>{0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x71,
                                                  0x4E, 0x71, 0x00, 0x02, 0x00, 0x04}));
}

// A definition of a number written out is journaled as a constant; the
// same definition written as a sum takes the general entry. Replay must run
// both in the same place among the entries and snapshots around them, so
// every case assembles to the same bytes and messages either way.
TEST(DefinitionReplayTest, ConstantsReplayInTheirPlaceAsGeneralEntriesDo) {
    struct ConstantCase {
        const char* name;
        std::string source;  // `@` stands for the number's suffix: "" or "+0"
        std::string outcome;
        Dialect dialect = Dialect::Vasm;
    };
    const ConstantCase cases[] = {
        {"a name set again between deferred definitions that read it",
         "n\tset\tlater-start\nn\tset\t1@\nm\tequ\tn*16+later-start\nn\tset\t3@\n"
         "k\tequ\tn+later-start\n\tdc.w\tm,k\nstart:\tnop\nlater:\tnop\n",
         "00 12 00 05 4e 71 4e 71"},
        {"a constant before the deferred definition of its name",
         "v\tset\t7@\n\tdc.w\tv\nv\tset\tlater-start\n\tdc.w\tv\nstart:\tnop\nlater:\tnop\n",
         "00 07 00 02 4e 71 4e 71"},
        {"constants set in a macro that a REPT runs",
         "count\tset\t0@\nbump\tmacro\ncount\tset\tcount+1\n\tendm\n\trept\t3\n\tbump\n"
         "\tendr\nsize\tequ\tlast-first+count\nfirst:\tdc.w\tsize\nlast:\n",
         "00 05", Dialect::Devpac2},
        {"a constant defined again with another value",
         "k\tequ\t1@\nk\tequ\t2@\n\tdc.w\tk\n", "2:1: symbol 'k' already defined\n"},
    };
    auto outcome = [](const std::string& source, Dialect dialect) {
        AssembleOptions options = raw_options();
        options.dialect = dialect;
        auto result = assemble_to_bytes_in_memory(source, "t.s", options);
        if (!result) {
            return message_text(result.error().diagnostics);
        }
        std::string hex;
        for (const std::uint8_t byte : *result) {
            hex += fmt::format("{}{:02x}", hex.empty() ? "" : " ", byte);
        }
        return hex;
    };
    for (const ConstantCase& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::string constant = entry.source;
        std::string general = entry.source;
        for (std::size_t at = constant.find('@'); at != std::string::npos; at = constant.find('@')) {
            constant.erase(at, 1);
        }
        for (std::size_t at = general.find('@'); at != std::string::npos; at = general.find('@')) {
            general.replace(at, 1, "+0");
        }
        // Each source takes the road it is meant to.
        auto constant_run = execution_testing::block_run(constant, entry.dialect);
        run_statement_pass(constant_run->state, false, constant_run->pass1);
        EXPECT_FALSE(constant_run->state.journal.constants.empty());
        auto general_run = execution_testing::block_run(general, entry.dialect);
        run_statement_pass(general_run->state, false, general_run->pass1);
        EXPECT_TRUE(general_run->state.journal.constants.empty());

        EXPECT_EQ(outcome(constant, entry.dialect), entry.outcome);
        EXPECT_EQ(outcome(general, entry.dialect), entry.outcome);
    }
}

} // namespace
} // namespace asm_core
