// The packed symbol snapshots of the definition journal: every field of a
// snapshot comes back as it went in, alone and together with the others.
// The reads a journal context keeps out of line, shared by its copies, and
// the copies of the scopes contexts view. Label snapshots left out and
// taken on demand.

#include "asm-core/src/passes/definition_journal.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/passes/pass_state.hpp"

namespace asm_core {
namespace {

TEST(DefinitionJournalTest, PackedSnapshotsKeepEveryField) {
    struct Case {
        const char* label;
        SymbolSnapshot snapshot;
    };
    auto with = [](auto change) {
        SymbolSnapshot snapshot;
        change(snapshot);
        return snapshot;
    };
    using S = SymbolSnapshot&;
    const Case cases[] = {
        {"fresh", SymbolSnapshot{}},
        {"reversed mask", with([](S s) { s.reversed_mask = -32768; })},
        {"zero mask is a mask", with([](S s) { s.reversed_mask = 0; })},
        {"size", with([](S s) { s.size = 0xFFFFFFFFu; })},
        {"zero size is a size", with([](S s) { s.size = 0; })},
        {"named section", with([](S s) { s.section = SymSection::named(0xFFFF); })},
        {"external", with([](S s) { s.section = SymSection::external(0x12345678u); })},
        {"value and span", with([](S s) {
             s.value = INT32_MIN;
             s.def_start = INT32_MAX;
             s.def_end = -1;
         })},
        {"assigned", with([](S s) { s.was_assigned = true; })},
        {"offset block", with([](S s) { s.in_offset_block = true; })},
        {"register list", with([](S s) { s.register_list = true; })},
        {"register alias", with([](S s) { s.register_alias = true; })},
        {"placeholder", with([](S s) { s.placeholder = true; })},
        {"defined this pass", with([](S s) { s.was_defined_this_pass = true; })},
        {"defined ever", with([](S s) { s.was_defined_ever = true; })},
        {"pending export", with([](S s) { s.was_pending_export = true; })},
        {"everything", with([](S s) {
             s.reversed_mask = 0x1234;
             s.size = 12;
             s.section = SymSection::bss();
             s.value = 7;
             s.def_start = 3;
             s.def_end = 9;
             s.was_assigned = s.in_offset_block = s.register_list = s.register_alias = true;
             s.placeholder = s.was_defined_this_pass = s.was_defined_ever = true;
             s.was_pending_export = true;
         })},
    };
    const std::string name = "label";
    std::uint32_t position = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const JournalSnapshot packed = pack_journal_snapshot(name, position, c.snapshot);
        // A view of the name, not a copy.
        EXPECT_EQ(packed.name.data(), name.data());
        EXPECT_EQ(packed.name, name);
        EXPECT_EQ(packed.position, position);
        EXPECT_EQ(unpack_journal_snapshot(packed), c.snapshot);
        position += 0x10000001u;
    }
}

// A pass that takes label snapshots on demand leaves out those of labels the
// tape records (outside an OFFSET block, in pass 1, not while a REPT is
// deferred) and notes that it did; symbols set otherwise keep theirs.
TEST(DefinitionJournalTest, LabelSnapshotsOnDemandLeaveOutTheTapesLabelsOnly) {
    struct Case {
        const char* name;
        bool on_demand;
        bool offset_block;
        bool pass2;
        bool deferring;
        std::size_t snapshots;
        bool put_off;
    };
    const Case cases[] = {
        {"ordinary pass", false, false, false, false, 2, false},
        {"on demand", true, false, false, false, 0, true},
        {"on demand, in an OFFSET block", true, true, false, false, 2, false},
        {"on demand, final pass", true, false, true, false, 0, false},
        {"on demand, REPT deferred", true, false, false, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassState state;
        Diagnostics sink;
        state.journal.label_snapshots_on_demand = c.on_demand;
        state.journal.deferring = c.deferring;
        if (c.offset_block) {
            state.model.sections.offset_block = 0;
        }
        for (const char* name : {"first", "second"}) {
            const SymbolEntry entry = define_label(state.model.symbols, name, 4, SymSection::text(),
                                                   c.offset_block, 0, 5, sink, "t.s", false, false);
            journal_label_snapshot(state, c.pass2, entry);
        }
        EXPECT_EQ(state.journal.snapshots.size(), c.snapshots);
        EXPECT_EQ(state.journal.label_snapshots_put_off, c.put_off);
        EXPECT_FALSE(state.journal.label_snapshots_left_out);
        // A symbol-setting directive's snapshot is taken as ever.
        journal_symbol_snapshot(state, c.pass2, "first");
        EXPECT_EQ(state.journal.snapshots.size(),
                  c.snapshots + (c.pass2 || c.deferring ? 0 : 1));
    }
}

} // namespace
} // namespace asm_core

namespace asm_core {
namespace {

// A context that read nothing holds no reads; the reads added to a context
// are shared by its copies, and a copy that adds to them gets its own, so
// the context it was copied from keeps what it read.
TEST(DefinitionJournalTest, ContextReadsAreSharedUntilACopyAddsToThem) {
    JournalContext context;
    EXPECT_TRUE(context.recorded().empty());
    EXPECT_TRUE(context.strings().empty());
    EXPECT_EQ(context.reads, nullptr);

    writable_journal_reads(context).recorded.push_back({{1, 2}, ExprValue::integer(7)});
    JournalContext copy = context;
    EXPECT_EQ(copy.reads, context.reads);
    ASSERT_EQ(copy.recorded().size(), 1u);
    EXPECT_EQ(copy.recorded()[0].span, (ExprSpan{1, 2}));

    writable_journal_reads(copy).recorded.push_back({{3, 4}, ExprValue::integer(8)});
    EXPECT_NE(copy.reads, context.reads);
    EXPECT_EQ(copy.recorded().size(), 2u);
    ASSERT_EQ(context.recorded().size(), 1u);
    EXPECT_EQ(context.recorded()[0].value.int_value, 7);

    // Alone again, the context adds to its own reads in place.
    const JournalReads* own = context.reads.get();
    writable_journal_reads(context).recorded.push_back({{5, 6}, ExprValue::integer(9)});
    EXPECT_EQ(context.reads.get(), own);
    EXPECT_EQ(context.recorded().size(), 2u);
    EXPECT_EQ(copy.recorded()[1].value.int_value, 8);
}

// A scope kept again while it stands is the same copy; every copy keeps its
// text while later ones fill block after block, a scope longer than a block
// and the empty scope included, and a cleared journal starts afresh.
TEST(DefinitionJournalTest, ScopeCopiesStayWhileLaterOnesAreKept) {
    DefinitionJournal journal;
    const std::string_view empty = journal_scope_text(journal, "");
    EXPECT_TRUE(empty.empty());
    const std::string_view first = journal_scope_text(journal, "main");
    EXPECT_EQ(first, "main");
    EXPECT_EQ(journal_scope_text(journal, std::string("main")).data(), first.data());

    const std::string long_scope(40'000, 'x');
    std::vector<std::pair<std::string, std::string_view>> kept;
    for (int i = 0; i < 5000; ++i) {
        std::string scope = i == 2500 ? long_scope : "scope_" + std::to_string(i);
        kept.emplace_back(scope, journal_scope_text(journal, scope));
        if (i % 1000 == 0) {
            kept.emplace_back("", journal_scope_text(journal, ""));
        }
    }
    EXPECT_EQ(first, "main");
    for (const auto& [text, copy] : kept) {
        ASSERT_EQ(copy, text);
    }
    EXPECT_NE(journal_scope_text(journal, "main").data(), first.data());

    journal.scopes.clear();
    EXPECT_EQ(journal_scope_text(journal, "main"), "main");
}

// A pass run as one that journals no definition takes labels without
// snapshots; the check after it finds a snapshot missing only where the
// journal holds something a replay restores labels around (a definition, a
// constant, a deferred REPT), and an ordinary pass journals every label.
TEST(DefinitionJournalTest, LabelsWithoutSnapshotsAreMissedOnlyBeforeADefinition) {
    enum class Then { nothing, include_directory, constant, definition, deferred_rept };
    struct Case {
        const char* name;
        bool without_snapshots;
        Then then;
        std::size_t snapshots;
        bool missing;
        // Labels on the tape put off: replay finds them on the tape.
        bool on_demand = false;
    };
    const Case cases[] = {
        {"ordinary pass", false, Then::definition, 2, false},
        {"labels only", true, Then::nothing, 0, false},
        {"an include directory", true, Then::include_directory, 0, false},
        {"a constant", true, Then::constant, 0, true},
        {"a definition", true, Then::definition, 0, true},
        {"a deferred REPT", true, Then::deferred_rept, 0, true},
        {"labels put off, then a definition", true, Then::definition, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassState state;
        Diagnostics sink;
        state.journal.labels_without_snapshots = c.without_snapshots;
        state.journal.label_snapshots_on_demand = c.on_demand;
        for (const char* name : {"first", "second"}) {
            const SymbolEntry entry = define_label(state.model.symbols, name, 4, SymSection::text(),
                                                   false, 0, 5, sink, "t.s", false, false);
            journal_label_snapshot(state, false, entry);
        }
        // The final pass journals nothing, with snapshots or without.
        journal_label_snapshot(state, true, {"first", lookup_symbol(state.model.symbols, "first")});
        switch (c.then) {
        case Then::nothing: break;
        case Then::include_directory: journal_include_directory(state, false, "inc"); break;
        case Then::constant:
            state.journal.constants.emplace_back(
                JournalConstant{state.model.symbols.symbols.reference_of(
                                    *state.model.symbols.symbols.claim("k", Symbol{}).first),
                                0,
                                5,
                                {}});
            break;
        case Then::definition: state.journal.entries.emplace_back(DeferredDefinition{}); break;
        case Then::deferred_rept: state.journal.entries.emplace_back(DeferredReptEntry{}); break;
        }
        EXPECT_EQ(state.journal.snapshots.size(), c.snapshots);
        EXPECT_EQ(state.journal.label_snapshots_left_out, c.without_snapshots && !c.on_demand);
        EXPECT_EQ(state.journal.label_snapshots_put_off, c.on_demand);
        EXPECT_EQ(label_snapshots_missing(state.journal), c.missing);
    }
}

} // namespace
} // namespace asm_core
