// Expansion texts parsed once per pass and context: a reused parse is what
// a fresh parse would give, statements and reports alike, and a change of
// anything the parse reads drops what was kept.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/assemble_in_memory.hpp"
#include "asm-core/src/encoder/execution_control.hpp"
#include "asm-core/src/encoder/macro_exec.hpp"
#include "asm-core/src/encoder/parsed_text_cache.hpp"
#include "asm-core/src/parser.hpp"
#include "asm-core/src/shortcuts.hpp"
#include "asm-core/tests/execution_test_support.hpp"

namespace asm_core {
namespace {

using execution_testing::block_messages;
using execution_testing::block_run;
using execution_testing::block_sink;

struct ParseContextChangeCase {
    const char* what;
    std::function<void(PassState&, Diagnostics&)> change;
};

// Changes of what a parse reads, each of which drops the kept parses.
std::vector<ParseContextChangeCase> parse_context_changes() {
    return {
        {"a macro is defined",
         [](PassState& state, Diagnostics&) { define_macro(state.macros, "mine", MacroDef{}); }},
        {"a register alias",
         [](PassState& state, Diagnostics&) { state.register_equates.emplace_back("FOO", 1); }},
        {"an OPSYN name",
         [](PassState& state, Diagnostics&) { state.opsyn_aliases.emplace("ZAP", "NOP"); }},
        {"a definition is written",
         [](PassState& state, Diagnostics&) {
             DefinitionGuard guard = lock_definitions(state.setstr_state);
             record_definition_unscoped(*guard, "count", 1);
         }},
        {"a definition is forgotten",
         [](PassState& state, Diagnostics&) {
             DefinitionGuard guard = lock_definitions(state.setstr_state);
             forget_definition(*guard, "count", false, "");
         }},
        {"the definitions are cleared",
         [](PassState& state, Diagnostics&) {
             DefinitionGuard guard = lock_definitions(state.setstr_state);
             clear_definitions(*guard);
         }},
        {"another definitions table",
         [](PassState& state, Diagnostics&) { state.setstr_state = new_definition_table(); }},
        {"another file", [](PassState& state, Diagnostics&) { state.file_name = "other.s"; }},
        {"another dialect", [](PassState& state, Diagnostics&) { state.dialect = Dialect::Devpac3; }},
        {"other parse options",
         [](PassState& state, Diagnostics&) { state.control.parse_options.labels_need_colon = 1; }},
        {"another last parse option",
         [](PassState& state, Diagnostics&) { state.control.parse_options.precedence_scheme = 3; }},
        {"other report levels",
         [](PassState&, Diagnostics& sink) {
             sink.levels[WarningCategory::ParserHeuristic] = category_error;
         }},
    };
}

// The third parse of a text reuses the second; after the change the text
// is parsed afresh.
TEST(ParsedTextCacheTest, ReusedOnlyWhileNothingTheParseReadsChanges) {
    // What is checked is the cache itself: on whatever the environment says.
    const ShortcutOverride shortcuts_on(0);
    const std::string_view text = "\tmove.l\td0,d1\n\tnop\n";
    for (const ParseContextChangeCase& c : parse_context_changes()) {
        SCOPED_TRACE(c.what);
        auto run = block_run("");
        PassState& state = run->state;
        Diagnostics sink = block_sink();
        // Each meeting is a text of its own, as admitted texts are.
        const std::string first_text(text);
        const std::string second_text(text);
        const std::string third_text(text);
        EXPECT_EQ(parse_expansion_text(state, first_text, sink).cached, nullptr);
        const ExpansionParse second = parse_expansion_text(state, second_text, sink);
        ASSERT_NE(second.cached, nullptr);
        EXPECT_EQ(second.text.data(), second_text.data());
        EXPECT_EQ(second.statements().size(), 2u);
        // A reuse runs on the text its statements view into.
        const ExpansionParse third = parse_expansion_text(state, third_text, sink);
        EXPECT_EQ(third.cached, second.cached);
        EXPECT_EQ(third.text.data(), second_text.data());

        c.change(state, sink);
        EXPECT_NE(parse_expansion_text(state, third_text, sink).cached, second.cached);
        EXPECT_TRUE(sink.records.empty());
    }
}

// A link kept with a text gives the parse the lookup by text gives, without
// the lookup, while nothing the parse reads changes; after a change it no
// longer holds, the text is parsed afresh, and the link follows the new
// parse.
TEST(ParsedTextCacheTest, LinkGivesTheLookedUpParseWhileTheContextHolds) {
    // What is checked is the cache itself: on whatever the environment says.
    const ShortcutOverride shortcuts_on(0);
    const std::string_view text = "\tmove.l\td0,d1\n\tnop\n";
    for (const ParseContextChangeCase& c : parse_context_changes()) {
        SCOPED_TRACE(c.what);
        auto run = block_run("");
        PassState& state = run->state;
        Diagnostics sink = block_sink();
        const std::string first_text(text);
        const std::string second_text(text);
        const std::string third_text(text);
        ParsedTextLink link;
        const ExpansionParse first = parse_expansion_text(state, first_text, sink, true, true, &link);
        ASSERT_NE(first.cached, nullptr);
        ASSERT_NE(link.entry, nullptr);
        EXPECT_EQ(link.entry->get(), first.cached.get());
        EXPECT_EQ(link.settled, nullptr);
        const ExpansionParse linked = parse_expansion_text(state, second_text, sink, true, true, &link);
        const ExpansionParse looked_up = parse_expansion_text(state, second_text, sink);
        EXPECT_EQ(linked.cached, first.cached);
        EXPECT_EQ(looked_up.cached, first.cached);
        EXPECT_EQ(linked.text.data(), first_text.data());
        EXPECT_TRUE(linked.in_entries);

        c.change(state, sink);
        const ExpansionParse changed = parse_expansion_text(state, third_text, sink, true, true, &link);
        ASSERT_NE(changed.cached, nullptr);
        EXPECT_NE(changed.cached, first.cached);
        EXPECT_EQ(changed.text.data(), third_text.data());
        EXPECT_EQ(changed.statements().size(), 2u);
        ASSERT_NE(link.entry, nullptr);
        EXPECT_EQ(link.entry->get(), changed.cached.get());
        EXPECT_TRUE(sink.records.empty());
    }
}

// A link taken in pass 1 does not hold in the final pass, even where that
// pass takes pass 1's parses: the final pass looks its texts up again.
TEST(ParsedTextCacheTest, LinkOfPassOneDoesNotHoldInTheFinalPass) {
    // What is checked is the cache itself: on whatever the environment says.
    const ShortcutOverride shortcuts_on(0);
    auto run = block_run("");
    PassState& state = run->state;
    Diagnostics sink = block_sink();
    const std::string_view text = "\tmove.l\td0,d1\n\tnop\n";
    const std::string& first_text = keep_expansion_text(state, std::string(text));
    ParsedTextLink link;
    const std::shared_ptr<const ParsedText> kept =
        parse_expansion_text(state, first_text, sink, true, true, &link).cached;
    ASSERT_NE(kept, nullptr);
    const ParsedTextLink pass_one_link = link;
    reset_execution_for_pass(state, true);
    const std::string& final_text = keep_expansion_text(state, std::string(text));
    const ExpansionParse parsed = parse_expansion_text(state, final_text, sink, true, true, &link);
    EXPECT_EQ(parsed.cached, kept);
    ASSERT_NE(state.control.parsed_texts, nullptr);
    EXPECT_FALSE(link_holds(&pass_one_link, *state.control.parsed_texts));
    EXPECT_TRUE(link_holds(&link, *state.control.parsed_texts));
    EXPECT_TRUE(sink.records.empty());
}

// A text its maker expects to recur (a call text the macro memo takes) is
// kept from its first meeting, and an equal text meeting it later takes
// its parse.
TEST(ParsedTextCacheTest, RecurringTextKeptFromItsFirstMeeting) {
    // What is checked is the cache itself: on whatever the environment says.
    const ShortcutOverride shortcuts_on(0);
    auto run = block_run("");
    PassState& state = run->state;
    Diagnostics sink = block_sink();
    const std::string first_text = "\tadd.l\td0,d3\n\taddq.w\t#1,d3\n";
    const std::string second_text = first_text;
    const ExpansionParse first = parse_expansion_text(state, first_text, sink, true, true);
    ASSERT_NE(first.cached, nullptr);
    EXPECT_EQ(first.text.data(), first_text.data());
    EXPECT_EQ(first.statements().size(), 2u);
    const ExpansionParse second = parse_expansion_text(state, second_text, sink);
    EXPECT_EQ(second.cached, first.cached);
    EXPECT_EQ(second.text.data(), first_text.data());
    EXPECT_TRUE(sink.records.empty());
}

// A cache whose texts do not come again (macro calls with distinct
// arguments) stops keeping and remembering them once a window of texts
// has shown it, and parses every text afresh from then on, with the same
// statements; one whose texts come again stays on.
TEST(ParsedTextCacheTest, StopsKeepingTextsThatDoNotComeAgain) {
    // What is checked is the cache itself: on whatever the environment says.
    const ShortcutOverride shortcuts_on(0);
    struct Case {
        const char* what;
        int distinct;  // texts cycle through this many
        bool recurring;
        bool off;
    };
    const Case cases[] = {
        {"distinct texts the memo expects to recur", 3000, true, true},
        {"distinct texts", 3000, false, true},
        {"texts that come again", 4, false, false},
        {"texts that come again now and then", 200, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = block_run("");
        PassState& state = run->state;
        Diagnostics sink = block_sink();
        // Admitted texts live until the pass ends.
        std::deque<std::string> texts;
        for (int i = 0; i < 3000; ++i) {
            texts.push_back("\tmove.l\t#" + std::to_string(i % c.distinct) + ",d0\n\tnop\n");
            const ExpansionParse parse =
                parse_expansion_text(state, texts.back(), sink, true, c.recurring);
            ASSERT_EQ(parse.statements().size(), 2u);
            EXPECT_EQ(parse.text, texts.back());
        }
        ASSERT_NE(state.control.parsed_texts, nullptr);
        const ParsedTextCache& cache = *state.control.parsed_texts;
        EXPECT_EQ(cache.yield.off(), c.off);
        if (c.off) {
            EXPECT_TRUE(cache.entries.empty());
            EXPECT_TRUE(cache.seen.empty());
            EXPECT_EQ(cache.bytes, 0u);
            // A text met again now is parsed again.
            texts.push_back("\tnop\n");
            texts.push_back("\tnop\n");
            EXPECT_EQ(parse_expansion_text(state, texts[texts.size() - 2], sink).cached, nullptr);
            const ExpansionParse again = parse_expansion_text(state, texts.back(), sink);
            EXPECT_EQ(again.cached, nullptr);
            EXPECT_EQ(again.statements().size(), 1u);
        } else {
            EXPECT_EQ(cache.entries.size(), static_cast<std::size_t>(c.distinct));
        }
        EXPECT_TRUE(sink.records.empty());
    }
}

// The final pass builds its tables afresh, so the parses pass 1 kept are
// taken when what the parse reads is equal in value, and only then. The
// admitted texts they view into go along with them: the final pass starts
// by dropping its own.
TEST(ParsedTextCacheTest, FinalPassTakesPassOneParsesUnderAnEqualContext) {
    // What is checked is the cache itself: on whatever the environment says.
    const ShortcutOverride shortcuts_on(0);
    struct FinalPassContextCase {
        const char* what;
        std::function<void(PassState&, Diagnostics&)> change;
        bool taken;
    };
    const auto define = [](std::string_view name) {
        return [name](PassState& state, Diagnostics&) {
            define_macro(state.macros, name, MacroDef{});
        };
    };
    const FinalPassContextCase cases[] = {
        {"the same macros defined again", define("mine"), true},
        {"other macros as many", define("yours"), false},
        {"fewer macros", [](PassState&, Diagnostics&) {}, false},
        {"a register alias",
         [&](PassState& state, Diagnostics& sink) {
             define("mine")(state, sink);
             state.register_equates.emplace_back("FOO", 1);
         },
         false},
        {"a definition is written",
         [&](PassState& state, Diagnostics& sink) {
             define("mine")(state, sink);
             DefinitionGuard guard = lock_definitions(state.setstr_state);
             record_definition_unscoped(*guard, "count", 1);
         },
         false},
        {"another file",
         [&](PassState& state, Diagnostics& sink) {
             define("mine")(state, sink);
             state.file_name = "other.s";
         },
         false},
        {"other report levels",
         [&](PassState& state, Diagnostics& sink) {
             define("mine")(state, sink);
             sink.levels[WarningCategory::ParserHeuristic] = category_error;
         },
         false},
    };
    const std::string_view text = "\tmove.l\td0,d1\n\tmine\n";
    for (const FinalPassContextCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = block_run("");
        PassState& state = run->state;
        Diagnostics sink = block_sink();
        define_macro(state.macros, "mine", MacroDef{});
        // Admitted as expansion texts are, alive until the pass ends.
        const std::string& first_text = keep_expansion_text(state, std::string(text));
        const std::string& second_text = keep_expansion_text(state, std::string(text));
        EXPECT_EQ(parse_expansion_text(state, first_text, sink).cached, nullptr);
        const std::shared_ptr<const ParsedText> kept =
            parse_expansion_text(state, second_text, sink).cached;
        ASSERT_NE(kept, nullptr);
        reset_execution_for_pass(state, true);
        c.change(state, sink);
        const std::size_t reported = sink.records.size();
        const std::string& final_text = keep_expansion_text(state, std::string(text));
        const ExpansionParse parsed = parse_expansion_text(state, final_text, sink);
        EXPECT_EQ(parsed.cached == kept, c.taken);
        EXPECT_EQ(parsed.text, text);
        // Either way the statements are those a fresh parse gives now.
        Diagnostics fresh_sink = block_sink();
        fresh_sink.levels = sink.levels;
        const ParsedStatements fresh = parse_pass_text(state, text, fresh_sink);
        ASSERT_EQ(parsed.statements().size(), fresh.statements.size());
        for (std::size_t index = 0; index < fresh.statements.size(); ++index) {
            const Statement& got = parsed.statements()[index];
            const Statement& want = fresh.statements[index];
            EXPECT_EQ(got.kind(), want.kind());
            EXPECT_EQ(got.head().text, want.head().text);
            EXPECT_EQ(got.start, want.start);
        }
        EXPECT_EQ(std::vector<Diagnostic>(sink.records.begin() +
                                              static_cast<std::ptrdiff_t>(reported),
                                          sink.records.end()),
                  fresh_sink.records);
    }
}

// What lexing and parsing reported reaches the sink on every use, in the
// same order and at the same places.
TEST(ParsedTextCacheTest, ReportsOfAReusedParseAreOfferedAgain) {
    // What is checked is the cache itself: on whatever the environment says.
    const ShortcutOverride shortcuts_on(0);
    auto run = block_run("");
    const std::string_view text = "\tmove.l\t((,d0\n\tnop\n\tdc.b\t'abc\n";
    Diagnostics fresh = block_sink();
    const std::size_t fresh_count = parse_pass_text(run->state, text, fresh).statements.size();
    ASSERT_TRUE(fresh.had_error);
    ASSERT_FALSE(fresh.records.empty());
    std::vector<std::string> meetings(4, std::string(text));
    for (std::size_t use = 0; use < meetings.size(); ++use) {
        SCOPED_TRACE(use);
        Diagnostics sink = block_sink();
        const ExpansionParse parsed = parse_expansion_text(run->state, meetings[use], sink);
        EXPECT_EQ(parsed.cached != nullptr, use > 0);
        EXPECT_EQ(parsed.statements().size(), fresh_count);
        EXPECT_EQ(sink.records, fresh.records);
        EXPECT_TRUE(sink.had_error);
    }
}

// Every call of a macro journals what its expansion defines; calls after
// the second share one parse, so the journal holds several entries for one
// statement and expressions that view into the first text parsed. A macro
// defined between the calls changes the parse context, which drops the
// kept parses: what the journal refers to must outlive the pass's replays.
TEST(ParsedTextCacheTest, JournaledStatementsOfASharedParseStayForTheReplay) {
    struct JournaledExpansionCase {
        const char* what;
        std::string source;
        std::vector<std::uint8_t> tail;
    };
    const std::string calls = "\tbump\n\tbump\n\tbump\nother\tmacro\n\tendm\n\tbump\n\tbump\n";
    const JournaledExpansionCase cases[] = {
        {"a deferred REPT",
         "x\tset\t0\nbump\tmacro\n\trept\tn\nx\tset\tx+1\n\tendr\n\tendm\n" + calls +
             "n\tequ\t3\n\tdc.w\tx\n",
         {0x00, 0x0F}},
        {"a definition waiting for a later equate",
         "x\tset\t0\nbump\tmacro\nx\tset\tx+n\n\tendm\n" + calls + "n\tequ\t2\n\tdc.w\tx\n",
         {0x00, 0x0A}},
    };
    AssembleOptions options = default_assemble_options();
    options.output_kind = output_kind_raw;
    options.build_date = 0;
    options.build_time = 0;
    for (const JournaledExpansionCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = assemble_to_bytes_in_memory(c.source, "t.s", options);
        if (!result) {
            for (const Diagnostic& record : result.error().diagnostics) {
                ADD_FAILURE() << record.message;
            }
            continue;
        }
        EXPECT_EQ(*result, c.tail);
    }
}

} // namespace
} // namespace asm_core
