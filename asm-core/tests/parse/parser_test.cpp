/*
 * Checks the parser's state and the loop that turns its tokens into statements. The tests build a
 * parser from lexed text or from a bare token list, change its aliases, macro names or definitions
 * through the helper functions, and look at the fields afterwards. Macro name sets and definition
 * tables are held through shared handles, so several tests compare addresses as well as contents
 * to tell a copy from a change in place. parse_statements takes the parser by move, so anything
 * needed afterwards must be saved first or read from the result and the sink.
 */
#include "asm-core/src/parse/parser.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/tests/support/parser_test_support.hpp"

namespace asm_core {
namespace {

using testing_support::described;
using testing_support::lex_text;

// Code that reads tokens relies on there always being a current one: advancing or peeking past the
// end gives Eof again, so no caller has to check the cursor against the size of the list.
TEST(Parser, CursorStaysOnTheLastToken) {
    auto lexed = lex_text(" x");
    Parser& parser = lexed->parser;
    ASSERT_EQ(parser.tokens.size(), 2u);  // Ident, Eof
    advance(parser);
    EXPECT_TRUE(current_token(parser).kind.is(TokenTag::Eof));
    // The cursor is already on Eof at index 1, so this call must leave it there.
    advance(parser);
    EXPECT_EQ(parser.cursor, 1u);
    EXPECT_TRUE(current_token(parser).kind.is(TokenTag::Eof));
    EXPECT_TRUE(peek_token(parser, 5).kind.is(TokenTag::Eof));
    EXPECT_FALSE(skip_comma(parser));

    // A token list without Eof gets one, so the statement loop can stop.
    Parser bare = new_parser({Token{TokenKind(TokenTag::Newline), 0, 1}}, "t.s", "\n", ParseOptions{});
    ASSERT_EQ(bare.tokens.size(), 2u);
    EXPECT_TRUE(bare.tokens.back().kind.is(TokenTag::Eof));
    EXPECT_EQ(bare.tokens.back().start, 1u);
    // Even with no tokens at all the loop must end normally and count as completed.
    Parser empty = new_parser({}, "t.s", "", ParseOptions{});
    Diagnostics sink;
    ParsedStatements parsed = parse_statements(std::move(empty), sink);
    EXPECT_TRUE(parsed.statements.empty());
    EXPECT_TRUE(parsed.completed);
}

TEST(Parser, RegisterAliasesIgnoreCaseOnlyAsAFallback) {
    Parser parser = new_parser({}, "t.s", "", ParseOptions{});
    EXPECT_FALSE(lookup_register_alias(parser, "PTR").has_value());
    // The two spellings are separate entries, so setting one leaves the other as it was.
    set_register_alias(parser, "Ptr", 8);
    set_register_alias(parser, "PTR", 9);
    EXPECT_EQ(lookup_register_alias(parser, "PTR"), 9);  // exact match first
    EXPECT_EQ(lookup_register_alias(parser, "Ptr"), 8);
    // `ptr` matches neither spelling exactly, and either entry may answer, so only the presence of
    // a value is checked.
    EXPECT_EQ(lookup_register_alias(parser, "ptr").has_value(), true);
    set_register_alias(parser, "Ptr", 3);
    EXPECT_EQ(lookup_register_alias(parser, "Ptr"), 3);
    EXPECT_FALSE(lookup_register_alias(parser, "other").has_value());

    // The lookup by CNT also shows that aliases handed to the constructor get the same fallback as
    // those set later.
    const std::pair<std::string_view, std::uint8_t> aliases[] = {{"cnt", 1}, {"cnt", 2}};
    Parser with = new_parser_with_context({}, "t.s", "", ParseOptions{}, aliases, nullptr);
    EXPECT_EQ(lookup_register_alias(with, "CNT"), 2);  // the later pair wins
}

// A snapshot may be held by others, so the parser uses the very set it was given until the first
// change and only then makes a copy. The address shows when the copy happens, and the contents
// show that the snapshot still holds only FIRST.
TEST(Parser, SharedMacroNamesAreCopiedBeforeAChange) {
    auto snapshot = std::make_shared<NameSet>(NameSet{"FIRST"});
    MacroNameSnapshot shared = snapshot;
    Parser parser = new_parser_with_context({}, "t.s", "", ParseOptions{}, {}, shared);
    EXPECT_EQ(parser.known_macros.get(), snapshot.get());
    add_known_macro(parser, "SECOND");
    EXPECT_NE(parser.known_macros.get(), snapshot.get());
    EXPECT_EQ(*snapshot, (NameSet{"FIRST"}));
    EXPECT_EQ(*parser.known_macros, (NameSet{"FIRST", "SECOND"}));

    // The parser's own set, held by no one else, changes in place.
    const NameSet* own = parser.known_macros.get();
    add_known_macro(parser, "THIRD");
    EXPECT_EQ(parser.known_macros.get(), own);
    // This second handle is what makes the next addition copy: the set is the parser's own, but no
    // longer held by it alone, and the other holder must not see FOURTH.
    MacroNameSnapshot other_holder = parser.known_macros;
    add_known_macro(parser, "FOURTH");
    EXPECT_NE(parser.known_macros.get(), own);
    EXPECT_FALSE(other_holder->contains("FOURTH"));
}

// known_macros_for_update returns a set that may be changed directly. It keeps the present set
// only if the parser is its single holder; a snapshot, a missing set or a second holder leads to a
// new one, with the old names carried over.
TEST(Parser, MacroNamesForUpdateAreThisParsersOwn) {
    struct Case {
        const char* what;
        bool shared;    // the set is a snapshot handed in
        bool none;      // no set was installed
        bool held;      // another handle to the parser's own set exists
        bool in_place;  // the returned set is the one the parser held
    };
    const Case cases[] = {
        {"shared snapshot", true, false, false, false},
        {"no set", false, true, false, false},
        {"own set", false, false, false, true},
        {"own set with a second holder", false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto snapshot = std::make_shared<NameSet>(NameSet{"FIRST"});
        Parser parser = new_parser_with_context({}, "t.s", "", ParseOptions{}, {},
                                                c.shared ? MacroNameSnapshot(snapshot) : nullptr);
        // A parser built without a snapshot starts with a set of its own. Clearing it gives the
        // "no set" case, and adding FIRST afterwards makes the parser build a set that nobody else
        // holds.
        if (!c.shared) {
            set_known_macros(parser, nullptr);
            if (!c.none) {
                add_known_macro(parser, "FIRST");
            }
        }
        MacroNameSnapshot before = parser.known_macros;
        MacroNameSnapshot second = c.held ? parser.known_macros : nullptr;
        // Only the address may outlive this point. `before` is itself a handle, and left alive it
        // would count as a second holder and turn the in-place case into a copy. `second` stays
        // alive on purpose for the row that wants exactly that.
        const NameSet* held_before = before.get();
        before.reset();
        NameSet& own = known_macros_for_update(parser);
        own.emplace("MORE");
        // The returned reference must be the installed set; otherwise MORE would go into a copy
        // that the parser never reads.
        EXPECT_EQ(&own, parser.known_macros.get());
        EXPECT_EQ(parser.known_macros.get() == held_before, c.in_place);
        EXPECT_EQ(*parser.known_macros,
                  c.none ? NameSet{"MORE"} : (NameSet{"FIRST", "MORE"}));
        EXPECT_EQ(*snapshot, (NameSet{"FIRST"}));
        if (second) {
            EXPECT_EQ(*second, (NameSet{"FIRST"}));
        }
        // Asked again, the parser's own set comes back unchanged.
        EXPECT_EQ(&known_macros_for_update(parser), &own);
    }
}

// A parser of a pass's text reads the pass's definition table; without one
// it gets a fresh table of its own, never none.
TEST(Parser, ContextParserTakesTheDefinitionTableItIsGiven) {
    const DefinitionTable table = new_definition_table();
    const MacroNameSnapshot names = std::make_shared<NameSet>(NameSet{"M"});
    Parser given = new_parser_with_context({}, "t.s", "", ParseOptions{}, {}, names, table);
    EXPECT_EQ(given.definitions, table);
    EXPECT_EQ(given.known_macros, names);
    // The fresh table does not depend on the macro names: it is made with and without a snapshot,
    // and a null snapshot also leaves the parser with a usable name set.
    for (const MacroNameSnapshot& snapshot : {names, MacroNameSnapshot{}}) {
        Parser fresh = new_parser_with_context({}, "t.s", "", ParseOptions{}, {}, snapshot);
        ASSERT_NE(fresh.definitions, nullptr);
        EXPECT_NE(fresh.definitions, table);
        EXPECT_NE(fresh.known_macros, nullptr);
    }
}

// The last member of a ScopedName marks a local name when it is not 0. A global and a local name
// never match, even with the same spelling.
TEST(Parser, ScopedNamesCompareWithoutCase) {
    struct Case {
        ScopedName a;
        ScopedName b;
        bool equal;
    };
    const Case cases[] = {
        {{"", "Loop", 0}, {"", "LOOP", 0}, true},
        {{"main", "x", 1}, {"MAIN", "X", 1}, true},
        {{"main", "x", 1}, {"other", "x", 1}, false},
        {{"main", "x", 0}, {"other", "x", 0}, true},  // scopes count only for local names
        {{"", "x", 0}, {"", "x", 1}, false},
        {{"", "x", 0}, {"", "xy", 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a.name) + " / " + std::string(c.b.name));
        EXPECT_EQ(scoped_name_eq(c.a, c.b), c.equal);
        // A hashed set finds an entry only if equal keys have equal hashes, so the hash must
        // ignore case, and the scope of a global name, just as the comparison does.
        if (c.equal) {
            EXPECT_EQ(ScopedNameHash{}(c.a), ScopedNameHash{}(c.b));
        }
    }
    // START equals the Start already present, so only the local x is added and the size becomes 2.
    LabelSet set{{"", "Start", 0}};
    LabelSet more{{"", "START", 0}, {"main", "x", 1}};
    merge_label_set(set, more);
    EXPECT_EQ(set.size(), 2u);
    NameSet names{"A"};
    merge_name_set(names, NameSet{"A", "B"});
    EXPECT_EQ(names, (NameSet{"A", "B"}));
}

// Each builder takes the parser by value and returns it changed, so the result must be assigned
// back; the moved-from parser is not to be used. The type of the argument to with_name_set leads
// the map to opsyn_aliases.
TEST(Parser, BuildersReplaceTheirField) {
    Parser parser = new_parser({}, "t.s", "", ParseOptions{});
    DefinitionTable table = new_definition_table();
    parser = with_setstr_state(std::move(parser), table);
    EXPECT_EQ(parser.definitions, table);
    parser = with_label_scope(std::move(parser), "main");
    EXPECT_EQ(parser.label_scope, "main");
    OpsynAliasMap aliases;
    aliases.emplace("JUMP", "JMP");
    parser = with_name_set(std::move(parser), std::move(aliases));
    EXPECT_EQ(parser.opsyn_aliases.size(), 1u);
}

TEST(Parser, StatementLoop) {
    // Blank lines give nothing; each numeric label definition is a statement.
    auto lexed = lex_text("\n\n1:\n\n2: * note\n", Dialect::Gas);
    Diagnostics sink;
    ParsedStatements parsed = parse_statements(std::move(lexed->parser), sink);
    EXPECT_TRUE(parsed.completed);
    ASSERT_EQ(parsed.statements.size(), 2u);
    EXPECT_EQ(parsed.statements[0].kind(), StatementKind::NumericLabel);
    EXPECT_EQ(body_payload<NumericLabelBody>(parsed.statements[1].body)->number, 2u);
    // Offsets count every character: two newlines, `1:`, and two more newlines fill 0 to 5, so the
    // second label starts at 6.
    EXPECT_EQ(parsed.statements[1].start, 6u);
}

// Messages kept in the parser itself are moved to the caller's sink only after the loop, so they
// follow what the sink already holds, and the lock message comes last. Setting `incomplete`
// beforehand is what makes the result report that it was not completed.
TEST(Parser, OwnDiagnosticsAndPoisonedLockReachTheSinkAtTheEnd) {
    auto lexed = lex_text(" x\n");
    Parser& parser = lexed->parser;
    report(parser.diagnostics, ReportLevel::Error, WarningCategory::ExprError, {"t.s", 1, 2},
           "conditional nesting too deep");
    parser.incomplete = true;
    {
        auto guard = lock_definitions(parser.definitions);
        guard->lock_poisoned_seen = true;
    }
    // The parser is moved away below, so this handle is needed to look at the table afterwards.
    DefinitionTable table = parser.definitions;
    Diagnostics sink;
    report(sink, ReportLevel::Warning, WarningCategory::SyntaxError, {"t.s", 0, 0},
           "reported directly");
    ParsedStatements parsed = parse_statements(std::move(parser), sink);
    EXPECT_FALSE(parsed.completed);
    EXPECT_EQ(described(sink), (std::vector<std::string>{
                                   "warning syntax-error: reported directly",
                                   "error expr-error: conditional nesting too deep",
                                   "error internal: internal: SETSTR state lock was poisoned"}));
    // The flag is cleared once reported, so a later parse with the same table does not repeat the
    // message.
    EXPECT_FALSE(lock_definitions(table)->lock_poisoned_seen);
    // The direct report was only a warning, so the error state must come from the messages added
    // at the end.
    EXPECT_TRUE(sink.had_error);
}

// The bodies carry no position, so each statement takes the span of the token the parser stands
// on: after one advance that is y, from 3 to 4 in ` x y`. The wrapped statement has no head.
TEST(Parser, WrappedStatementsSpanTheCurrentToken) {
    auto lexed = lex_text(" x y");
    advance(lexed->parser);
    std::vector<StatementBody> kinds;
    kinds.push_back(make_body(EvenBody{}));
    kinds.push_back(make_body(OddBody{}));
    StatementList statements = wrap_statement_kinds(std::move(kinds), lexed->parser);
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(statements[1].kind(), StatementKind::Odd);
    EXPECT_EQ(statements[0].start, 3u);
    EXPECT_EQ(statements[0].end, 4u);
    EXPECT_FALSE(statements[0].head().present());
    // The helper turns "no statement" into an empty list and one statement into a list of one, so
    // callers can treat both alike.
    EXPECT_TRUE(optional_statement_list(std::nullopt).empty());
    EXPECT_EQ(optional_statement_list(std::move(statements[0])).size(), 1u);
}

} // namespace
} // namespace asm_core
