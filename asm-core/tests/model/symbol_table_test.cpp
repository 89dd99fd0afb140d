#include "asm-core/src/model/symbol_table.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {
namespace {

// The names of the table's discovery order, read through its records.
std::vector<std::string> order_names(const SymbolTable& table) {
    std::vector<std::string> names;
    for (const std::uint32_t reference : table.order) {
        names.emplace_back(table.symbols.record(reference).name());
    }
    return names;
}

class SymbolTableTest : public ::testing::Test {
protected:
    void label(std::string_view name, std::int32_t value, bool quiet = false,
               bool allow = false) {
        define_label(table, name, value, SymSection::text(), false, 10, 20, sink, "main.s", quiet,
                     allow);
    }

    SymbolTable table;
    Diagnostics sink = default_diagnostics();
};

TEST_F(SymbolTableTest, LabelDefinedTwiceInOnePassKeepsTheFirstValue) {
    label("x", 4);
    define_label(table, "x", 8, SymSection::data(), false, 30, 40, sink, "main.s", false, false);
    const Symbol* x = lookup_symbol(table, "x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->value, 4);
    EXPECT_EQ(x->section, SymSection::text());
    ASSERT_EQ(sink.records.size(), 1u);
    const Diagnostic& d = sink.records[0];
    EXPECT_EQ(d.message, "symbol 'x' already defined");
    EXPECT_EQ(d.category, WarningCategory::SymbolRedef);
    EXPECT_EQ(d.severity, Severity::Error);
    EXPECT_EQ(d.file, "main.s");
    EXPECT_EQ(d.start, 30u);
    EXPECT_EQ(d.end, 40u);
    EXPECT_TRUE(sink.had_symbol_redef_error);
}

TEST_F(SymbolTableTest, QuietOrAllowedRedefinition) {
    label("x", 4);
    label("x", 8, /*quiet=*/true);
    EXPECT_EQ(lookup_symbol(table, "x")->value, 4);
    EXPECT_TRUE(sink.records.empty());
    label("x", 12, false, /*allow=*/true);
    EXPECT_EQ(lookup_symbol(table, "x")->value, 12);
    EXPECT_TRUE(sink.records.empty());
}

TEST_F(SymbolTableTest, SameLabelOncePerPassReportsNothing) {
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        reset_symbol_pass_state(table);
        label("loop", 0x10 + pass);
        EXPECT_EQ(lookup_symbol(table, "loop")->value, 0x10 + pass);
    }
    EXPECT_TRUE(sink.records.empty());
    EXPECT_EQ(order_names(table), (std::vector<std::string>{"loop"}));
}

TEST_F(SymbolTableTest, LabelOverAnAssignmentClearsRegisterData) {
    define_register_list_symbol(table, "regs", 0x00FF, 1, 2);
    EXPECT_TRUE(is_assigned_symbol(table, "regs"));
    reset_symbol_pass_state(table);
    label("regs", 6);
    const Symbol* s = lookup_symbol(table, "regs");
    EXPECT_FALSE(s->register_list);
    EXPECT_FALSE(s->register_alias);
    EXPECT_FALSE(s->reversed_mask().has_value());
    EXPECT_FALSE(is_assigned_symbol(table, "regs"));
}

TEST_F(SymbolTableTest, RegisterMasks) {
    struct Case {
        std::int32_t mask;
        std::int32_t reversed;
    };
    const Case cases[] = {
        {0x0001, -32768}, {0x00FF, -256}, {0x8000, 1}, {0xFFFF, -1}, {0x1234, 0x2C48}, {0x0000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        define_register_list_symbol(table, "r", c.mask, 0, 0);
        const Symbol* s = lookup_symbol(table, "r");
        EXPECT_EQ(s->value, c.mask);
        EXPECT_EQ(s->reversed_mask(), c.reversed);
        EXPECT_TRUE(s->register_list);
        EXPECT_TRUE(s->register_alias);
        EXPECT_EQ(s->section, SymSection::absolute());
    }
}

TEST_F(SymbolTableTest, DefineSymbolKeepsBindingAndClearsDefinitionData) {
    declare_common(table, "c", 16);
    declare_exported(table, "c");
    set_symbol_type(table, "c", 2);
    define_symbol(table, "c", 5, SymSection::data(), 1, 2);
    const Symbol* s = lookup_symbol(table, "c");
    EXPECT_EQ(s->value, 5);
    EXPECT_FALSE(s->placeholder);
    EXPECT_FALSE(s->size().has_value());
    EXPECT_TRUE(s->exported);
    EXPECT_EQ(s->sym_type(), 2);
    EXPECT_TRUE(is_assigned_symbol(table, "c"));
    EXPECT_FALSE(is_pending_export(table, "c"));
    EXPECT_TRUE(is_symbol_defined(table, "c"));
}

// A symbol exported after its definition keeps the definition: it must reach
// the object file as defined, not as an undefined placeholder.
TEST_F(SymbolTableTest, DeclarationAfterDefinitionKeepsPlaceholderClear) {
    struct Case {
        const char* what;
        void (*declare)(SymbolTable&, std::string_view);
        bool exported;
        bool weak;
    };
    const Case cases[] = {
        {"export", declare_exported, true, false},
        {"weak", declare_weak, true, true},
        {"import", declare_imported, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SymbolTable t;
        define_label(t, "entry", 0x40, SymSection::text(), false, 0, 0, sink, "f", false, false);
        c.declare(t, "entry");
        const Symbol* s = lookup_symbol(t, "entry");
        EXPECT_FALSE(s->placeholder);
        EXPECT_EQ(s->section, SymSection::text());
        EXPECT_EQ(s->value, 0x40);
        EXPECT_EQ(s->exported, c.exported);
        EXPECT_EQ(s->weak, c.weak);
        EXPECT_FALSE(is_pending_export(t, "entry"));

        // In the next pass the same order of statements gives the same result.
        reset_symbol_pass_state(t);
        define_label(t, "entry", 0x40, SymSection::text(), false, 0, 0, sink, "f", false, false);
        c.declare(t, "entry");
        EXPECT_FALSE(lookup_symbol(t, "entry")->placeholder);
    }
    EXPECT_TRUE(sink.records.empty());
}

// SIZE declares a size apart from the one labels record, and makes an entry
// for a name not seen yet; the export and value helpers leave unknown names
// alone.
TEST_F(SymbolTableTest, DirectiveHelpersForSizeExportAndValue) {
    label("start", 4);
    set_symbol_size(table, "start", 2);
    set_declared_symbol_size(table, "start", 16);
    set_declared_symbol_size(table, "later", 8);
    const Symbol* start = lookup_symbol(table, "start");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->size(), 2u);
    EXPECT_EQ(symbol_size_hint(table, "start", *start), 16u);
    const Symbol* later = lookup_symbol(table, "later");
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(symbol_size_hint(table, "later", *later), 8u);
    EXPECT_TRUE(later->placeholder);
    EXPECT_EQ(order_names(table), (std::vector<std::string>{"start", "later"}));

    mark_symbol_exported(table, "start");
    mark_symbol_exported(table, "nowhere");
    EXPECT_TRUE(lookup_symbol(table, "start")->exported);
    EXPECT_EQ(lookup_symbol(table, "nowhere"), nullptr);

    EXPECT_TRUE(set_symbol_value(table, "start", -3));
    EXPECT_EQ(lookup_symbol(table, "start")->value, -3);
    EXPECT_FALSE(set_symbol_value(table, "nowhere", 1));
    EXPECT_EQ(lookup_symbol(table, "nowhere"), nullptr);
}

TEST_F(SymbolTableTest, ExportBeforeDefinition) {
    declare_exported(table, "later");
    const Symbol* s = lookup_symbol(table, "later");
    EXPECT_TRUE(s->placeholder);
    EXPECT_TRUE(s->exported);
    EXPECT_EQ(s->section, SymSection::absolute());
    EXPECT_TRUE(is_pending_export(table, "later"));
    EXPECT_TRUE(table.order.empty());  // declarations of export do not record the order

    label("later", 8);
    s = lookup_symbol(table, "later");
    EXPECT_FALSE(s->placeholder);
    EXPECT_TRUE(s->exported);
    EXPECT_FALSE(is_pending_export(table, "later"));

    // In a later pass the name was defined before, so it is not pending again.
    reset_symbol_pass_state(table);
    declare_exported(table, "later");
    EXPECT_TRUE(lookup_symbol(table, "later")->placeholder);
    EXPECT_FALSE(is_pending_export(table, "later"));
}

TEST_F(SymbolTableTest, ImportRules) {
    declare_imported(table, "fresh");
    const Symbol* fresh = lookup_symbol(table, "fresh");
    EXPECT_EQ(fresh->section, SymSection::external(0));
    EXPECT_TRUE(fresh->placeholder);
    EXPECT_TRUE(fresh->exported);
    EXPECT_TRUE(is_symbol_imported(table, "fresh"));

    // An assignment keeps its section and placeholder.
    define_absolute_symbol(table, "k", 3, 0, 0);
    declare_imported(table, "k");
    EXPECT_EQ(lookup_symbol(table, "k")->section, SymSection::absolute());
    EXPECT_FALSE(lookup_symbol(table, "k")->placeholder);

    // An absolute placeholder becomes an external.
    declare_exported(table, "decl");
    declare_imported(table, "decl");
    EXPECT_EQ(lookup_symbol(table, "decl")->section, SymSection::external(0));
    EXPECT_TRUE(lookup_symbol(table, "decl")->placeholder);
}

TEST_F(SymbolTableTest, CommonSymbols) {
    declare_common_aligned(table, "buf", 64, 0);
    const Symbol* buf = lookup_symbol(table, "buf");
    EXPECT_EQ(buf->value, 1);
    EXPECT_EQ(buf->size(), 64u);
    EXPECT_EQ(buf->section, SymSection::external(0));
    EXPECT_TRUE(buf->exported);
    EXPECT_TRUE(buf->placeholder);
    EXPECT_TRUE(is_symbol_defined(table, "buf"));

    declare_weak(table, "w");
    declare_common_aligned(table, "w", 8, 4);
    EXPECT_EQ(lookup_symbol(table, "w")->value, 4);
    EXPECT_FALSE(lookup_symbol(table, "w")->weak);

    declare_exported(table, "c");
    declare_common(table, "c", 12);
    const Symbol* c = lookup_symbol(table, "c");
    EXPECT_FALSE(c->exported);
    EXPECT_EQ(c->size(), 12u);
    EXPECT_EQ(c->value, 0);

    set_symbol_size(table, "absent", 4);
    EXPECT_EQ(lookup_symbol(table, "absent"), nullptr);
    EXPECT_EQ(order_names(table), (std::vector<std::string>{"buf", "w", "c"}));
}

TEST_F(SymbolTableTest, UndefineSymbol) {
    // A plain assignment disappears, order included.
    define_absolute_symbol(table, "a", 1, 0, 0);
    define_absolute_symbol(table, "b", 2, 0, 0);
    undefine_symbol(table, "a");
    EXPECT_EQ(lookup_symbol(table, "a"), nullptr);
    EXPECT_EQ(order_names(table), (std::vector<std::string>{"b"}));
    EXPECT_FALSE(is_symbol_defined(table, "a"));

    // An exported assignment becomes an absolute placeholder, pending again.
    declare_exported(table, "e");
    define_absolute_symbol(table, "e", 7, 0, 0);
    undefine_symbol(table, "e");
    const Symbol* e = lookup_symbol(table, "e");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, 0);
    EXPECT_EQ(e->section, SymSection::absolute());
    EXPECT_TRUE(e->placeholder);
    EXPECT_TRUE(is_pending_export(table, "e"));

    // An imported one becomes an external placeholder.
    declare_imported(table, "i");
    define_absolute_symbol(table, "i", 7, 0, 0);
    undefine_symbol(table, "i");
    EXPECT_EQ(lookup_symbol(table, "i")->section, SymSection::external(0));

    // A label is not taken back.
    label("l", 3);
    undefine_symbol(table, "l");
    EXPECT_NE(lookup_symbol(table, "l"), nullptr);
}

// The order names records, which lie in several chunks once there are a few
// hundred names; a copy of the table reads the same order from its own
// records, and names taken back one by one or together leave it.
TEST_F(SymbolTableTest, OrderSpansRecordChunksAndSurvivesACopy) {
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        expected.push_back("name_with_some_length_" + std::to_string(i));
        define_absolute_symbol_str(table, expected.back(), i, 0, 0);
    }
    ASSERT_EQ(order_names(table), expected);

    SymbolTable copy = table;
    undefine_symbol(copy, expected[250]);
    const std::vector<std::string> together{expected[3], expected[299]};
    undefine_symbols(copy, together);
    table = SymbolTable{};  // the copy must not read the original's records

    std::vector<std::string> left = expected;
    left.erase(left.begin() + 299);
    left.erase(left.begin() + 250);
    left.erase(left.begin() + 3);
    EXPECT_EQ(order_names(copy), left);
}

TEST_F(SymbolTableTest, SnapshotAndRestore) {
    declare_exported(table, "s");
    auto before = snapshot_symbol(table, "s");
    ASSERT_TRUE(before.has_value());
    EXPECT_TRUE(before->placeholder);
    EXPECT_TRUE(before->was_pending_export);
    EXPECT_FALSE(before->was_assigned);

    define_register_list_symbol(table, "s", 0x0003, 5, 6);
    restore_symbol(table, "s", *before);
    const Symbol* s = lookup_symbol(table, "s");
    EXPECT_TRUE(s->placeholder);
    EXPECT_FALSE(s->register_list);
    EXPECT_FALSE(s->reversed_mask().has_value());
    EXPECT_TRUE(s->exported);  // bindings are not part of a snapshot
    EXPECT_FALSE(is_assigned_symbol(table, "s"));
    EXPECT_FALSE(is_symbol_defined(table, "s"));
    EXPECT_TRUE(is_pending_export(table, "s"));
    EXPECT_EQ(snapshot_symbol(table, "s"), before);
    EXPECT_FALSE(snapshot_symbol(table, "none").has_value());
}

TEST_F(SymbolTableTest, References) {
    table.weak_references = true;
    note_symbol_reference(table, "fwd");
    EXPECT_TRUE(is_symbol_referenced(table, "fwd"));
    EXPECT_FALSE(has_strong_reference(table, "fwd"));
    table.weak_references = false;
    note_symbol_reference(table, "fwd");
    EXPECT_TRUE(has_strong_reference(table, "fwd"));

    label("x", 1);
    table.weak_references = true;
    note_symbol_reference(table, "x");
    EXPECT_TRUE(is_symbol_referenced(table, "x"));
    EXPECT_FALSE(has_strong_reference(table, "x"));

    mark_local_symbol_referenced(table, "main", "loop", false);
    EXPECT_TRUE(is_symbol_referenced(table, "main .loop"));

    reset_symbol_pass_state(table);
    EXPECT_FALSE(is_symbol_referenced(table, "fwd"));
    EXPECT_FALSE(is_symbol_referenced(table, "x"));
    EXPECT_FALSE(is_symbol_defined(table, "x"));
    EXPECT_NE(lookup_symbol(table, "x"), nullptr);  // definitions survive the pass
}

// A reference made while the name had no entry answers for the rest of the
// pass once the name is defined, taken back, or defined again; the entry's
// own `referenced` flag (what the object writers read) stays for references
// made to the entry.
TEST_F(SymbolTableTest, ReferenceBeforeTheEntryExists) {
    struct ReferenceBeforeCase {
        const char* what;
        bool early_weak;  // the reference before the definition
        bool late_strong;  // a reference after it
    };
    const ReferenceBeforeCase cases[] = {
        {"weak, then strong after the definition", true, true},
        {"strong, nothing after", false, false},
    };
    for (const ReferenceBeforeCase& c : cases) {
        SCOPED_TRACE(c.what);
        SymbolTable t;
        t.weak_references = c.early_weak;
        EXPECT_EQ(note_symbol_reference(t, "v"), nullptr);
        define_absolute_symbol(t, "v", 5, 0, 0);
        EXPECT_EQ(t.symbols.size(), 1u);
        const Symbol* v = lookup_symbol(t, "v");
        ASSERT_NE(v, nullptr);
        EXPECT_FALSE(v->referenced);
        if (c.late_strong) {
            t.weak_references = false;
            note_symbol_reference(t, "v");
            EXPECT_TRUE(v->referenced_strong);
        }
        EXPECT_TRUE(is_symbol_referenced(t, "v"));
        // The earliest reference decides, as when the name had no entry.
        EXPECT_EQ(has_strong_reference(t, "v"), !c.early_weak);

        // Taking the assignment back hands the reference back to the name.
        undefine_symbol(t, "v");
        EXPECT_EQ(lookup_symbol(t, "v"), nullptr);
        EXPECT_TRUE(is_symbol_referenced(t, "v"));
        EXPECT_EQ(has_strong_reference(t, "v"), !c.early_weak);
        define_absolute_symbol(t, "v", 6, 0, 0);
        EXPECT_TRUE(is_symbol_referenced(t, "v"));
        EXPECT_EQ(has_strong_reference(t, "v"), !c.early_weak);

        // A fresh entry from a converted object keeps it too; a new pass forgets it.
        insert_symbol(t, "v", 7, SymSection::text(), false);
        EXPECT_TRUE(is_symbol_referenced(t, "v"));
        reset_symbol_pass_state(t);
        EXPECT_FALSE(is_symbol_referenced(t, "v"));
        EXPECT_FALSE(has_strong_reference(t, "v"));
    }

    // Many names taken back at once hand their references back as well.
    SymbolTable t;
    note_symbol_reference(t, "a");
    define_absolute_symbol(t, "a", 1, 0, 0);
    define_absolute_symbol(t, "b", 2, 0, 0);
    const std::vector<std::string> gone{"a", "b"};
    undefine_symbols(t, gone);
    EXPECT_TRUE(is_symbol_referenced(t, "a"));
    EXPECT_TRUE(has_strong_reference(t, "a"));
    EXPECT_FALSE(is_symbol_referenced(t, "b"));
    EXPECT_TRUE(t.order.empty());
}

TEST_F(SymbolTableTest, StringDefinitionsCountAsDefined) {
    table.shared_definitions = new_definition_table();
    {
        auto guard = lock_definitions(table.shared_definitions);
        record_value_definition_unscoped(*guard, "Title", StringValue::from_bytes("x"));
    }
    EXPECT_TRUE(is_symbol_defined(table, "TITLE"));
    EXPECT_FALSE(is_symbol_defined(table, "other"));
}

TEST_F(SymbolTableTest, LocalLookup) {
    label("main .loop", 0x20);
    const Symbol* s = lookup_local_symbol(table, "main", "loop", false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->value, 0x20);
    EXPECT_EQ(lookup_local_symbol(table, "sub", "loop", false), nullptr);
}

TEST_F(SymbolTableTest, LayoutSnapshotIsSortedAndReusesEntries) {
    label("zeta", 3);
    define_absolute_symbol(table, "alpha", -1, 0, 0);
    declare_imported(table, "mid");
    define_symbol_str(table, "named", 9, SymSection::named(2), 0, 0);
    std::vector<SymbolLayoutEntry> layout(6, SymbolLayoutEntry{"stale", 1, 1});
    snapshot_symbol_layout(table, layout);
    std::vector<SymbolLayoutEntry> expected = {
        {"alpha", -1, 0},
        {"mid", 0, 0x10000000},
        {"named", 9, 6},
        {"zeta", 3, 1},
    };
    EXPECT_EQ(layout, expected);
    EXPECT_EQ(collect_symbol_layout(table), expected);
}

// A walk-order snapshot matches the table it was taken from until a value,
// a section or the set of names changes; a name taken back leaves the walk.
TEST_F(SymbolTableTest, WalkSnapshotMatchesUntilTheTableChanges) {
    label("zeta", 3);
    define_absolute_symbol(table, "alpha", -1, 0, 0);
    define_absolute_symbol(table, "gone", 7, 0, 0);
    std::vector<SymbolLayoutEntry> walk;
    snapshot_symbol_walk(table, walk);
    EXPECT_EQ(walk, (std::vector<SymbolLayoutEntry>{{"zeta", 3, 1}, {"alpha", -1, 0},
                                                     {"gone", 7, 0}}));
    EXPECT_TRUE(symbol_layout_matches(table, walk));

    undefine_symbol(table, "gone");
    EXPECT_FALSE(symbol_layout_matches(table, walk));
    snapshot_symbol_walk(table, walk);
    EXPECT_EQ(walk.size(), 2u);
    EXPECT_TRUE(symbol_layout_matches(table, walk));

    struct Change {
        const char* what;
        std::vector<SymbolLayoutEntry> walk;
    };
    const Change changes[] = {
        {"value", {{"zeta", 4, 1}, {"alpha", -1, 0}}},
        {"section", {{"zeta", 3, 2}, {"alpha", -1, 0}}},
        {"name", {{"zeta", 3, 1}, {"alphb", -1, 0}}},
        {"order", {{"alpha", -1, 0}, {"zeta", 3, 1}}},
        {"one more", {{"zeta", 3, 1}, {"alpha", -1, 0}, {"beta", 0, 0}}},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        EXPECT_FALSE(symbol_layout_matches(table, change.walk));
    }
    std::vector<SymbolLayoutEntry> sorted = walk;
    sort_symbol_layout(sorted);
    EXPECT_EQ(sorted, collect_symbol_layout(table));
}

// The snapshot by records matches as the named one does: until a value, a
// section or the set of names changes, a name that went and came back
// included; and it names the symbols in walk order.
TEST_F(SymbolTableTest, RecordSnapshotMatchesUntilTheTableChanges) {
    label("zeta", 3);
    define_absolute_symbol(table, "alpha", -1, 0, 0);
    define_absolute_symbol(table, "gone", 7, 0, 0);
    std::vector<SymbolWalkEntry> walk;
    snapshot_symbol_records(table, walk);
    EXPECT_EQ(name_symbol_records(table, walk),
              (std::vector<SymbolLayoutEntry>{{"zeta", 3, 1}, {"alpha", -1, 0}, {"gone", 7, 0}}));
    EXPECT_TRUE(symbol_records_match(table, walk));

    undefine_symbol(table, "gone");
    EXPECT_FALSE(symbol_records_match(table, walk));
    define_absolute_symbol(table, "gone", 7, 0, 0);
    EXPECT_TRUE(symbol_records_match(table, walk));
    undefine_symbol(table, "gone");
    snapshot_symbol_records(table, walk);
    ASSERT_EQ(walk.size(), 2u);
    EXPECT_TRUE(symbol_records_match(table, walk));

    struct Change {
        const char* what;
        std::vector<SymbolWalkEntry> walk;
    };
    const SymbolWalkEntry zeta = walk[0];
    const SymbolWalkEntry alpha = walk[1];
    const Change changes[] = {
        {"value", {{zeta.record, 4, 1}, alpha}},
        {"section", {{zeta.record, 3, 2}, alpha}},
        {"record", {zeta, {zeta.record, -1, 0}}},
        {"order", {alpha, zeta}},
        {"one more", {zeta, alpha, alpha}},
        {"one less", {zeta}},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        EXPECT_FALSE(symbol_records_match(table, change.walk));
    }
    label("zeta", 5, true, true);
    EXPECT_FALSE(symbol_records_match(table, walk));
}

// Names that tie on their leading bytes, differ only past them, end early,
// or hold bytes above 0x7F or zero bytes still come out in byte order, alone
// and among hundreds of names that tie on eight bytes or differ only in the
// last byte before them.
TEST(SymbolLayout, OrdersNamesByTheirBytes) {
    const std::vector<std::string> tricky = {
        "loop_counter_b", "loop_counter_a", "loop_cou", "loop_co", "loop_counter",
        "\xC3\xA9t\xC3\xA9", "zz", "Zz", std::string("ab\0c", 4), std::string("ab\0", 3), "ab",
        "ab\x01", "a", "", "\x7F", "\x80", "p10", "p9", "p100000", "p099999",
    };
    for (int added : {0, 700}) {
        SCOPED_TRACE(added);
        std::vector<std::string> names = tricky;
        for (int i = 0; i < added; ++i) {
            names.push_back(i % 2 == 0 ? "loop_counter_" + std::to_string(i * 7 % added)
                                       : "p00000" + std::string(1, static_cast<char>(i % 251)));
        }
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        std::vector<std::string> expected = names;
        std::reverse(names.begin(), names.end());
        SymbolTable table;
        for (std::size_t i = 0; i < names.size(); ++i) {
            define_absolute_symbol(table, names[i], static_cast<std::int32_t>(i), 0, 0);
        }
        std::vector<SymbolLayoutEntry> layout;
        snapshot_symbol_layout(table, layout);
        ASSERT_EQ(layout.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(layout[i].name, expected[i]);
            EXPECT_EQ(names[static_cast<std::size_t>(layout[i].value)], expected[i]);
        }
    }
}

TEST_F(SymbolTableTest, RebuildKeepsDefinitionsOfTheLastPassAsPlaceholders) {
    label("lab", 0x10);
    define_absolute_symbol(table, "equ", 5, 0, 0);
    declare_exported(table, "lab");
    declare_exported(table, "declared_only");
    note_symbol_reference(table, "referenced_only");
    table.value_overrides.emplace("equ", 77);
    table.implicit_extern = true;
    table.shared_definitions = new_definition_table();

    SymbolTable next = rebuild_symbol_table(table);
    EXPECT_EQ(next.symbols.size(), 2u);
    EXPECT_EQ(lookup_symbol(next, "declared_only"), nullptr);
    const Symbol* lab = lookup_symbol(next, "lab");
    ASSERT_NE(lab, nullptr);
    EXPECT_TRUE(lab->placeholder);
    EXPECT_FALSE(lab->exported);
    EXPECT_EQ(lab->value, 0x10);
    EXPECT_EQ(lab->section, SymSection::text());
    EXPECT_TRUE(is_assigned_symbol(next, "equ"));
    EXPECT_FALSE(is_assigned_symbol(next, "lab"));
    EXPECT_TRUE(snapshot_symbol(next, "lab")->was_defined_ever);
    EXPECT_FALSE(is_symbol_defined(next, "lab"));
    EXPECT_TRUE(next.order.empty());
    EXPECT_EQ(lookup_value_override(next, "equ"), 77);
    EXPECT_FALSE(next.implicit_extern);
    EXPECT_EQ(next.shared_definitions, nullptr);

    // The carried placeholder is defined again without a complaint.
    define_label(next, "lab", 0x12, SymSection::text(), false, 0, 0, sink, "f", false, false);
    EXPECT_FALSE(lookup_symbol(next, "lab")->placeholder);
    EXPECT_TRUE(sink.records.empty());
}

TEST_F(SymbolTableTest, InsertSymbolReplacesTheEntry) {
    declare_weak(table, "w");
    insert_symbol(table, "w", 4, SymSection::data(), true);
    const Symbol* w = lookup_symbol(table, "w");
    EXPECT_EQ(w->value, 4);
    EXPECT_FALSE(w->weak);
    EXPECT_FALSE(w->placeholder);
    EXPECT_TRUE(w->exported);
    EXPECT_FALSE(is_symbol_defined(table, "w"));
    EXPECT_EQ(order_names(table), (std::vector<std::string>{"w"}));
}

TEST(NameHash, IsFixedAcrossTables) {
    // Two tables filled the same way iterate the same way.
    SymbolTable a;
    SymbolTable b;
    for (int i = 0; i < 200; ++i) {
        std::string name = "sym" + std::to_string(i * 7919 % 1000);
        define_absolute_symbol_str(a, name, i, 0, 0);
        define_absolute_symbol_str(b, name, i, 0, 0);
    }
    std::vector<std::string> order_a;
    std::vector<std::string> order_b;
    for (const auto& entry : symbol_iter(a)) {
        order_a.push_back(std::string(entry.name));
    }
    for (const auto& entry : symbol_iter(b)) {
        order_b.push_back(std::string(entry.name));
    }
    EXPECT_EQ(order_a, order_b);
    EXPECT_EQ(NameHash{}("abc"), NameHash{}(std::string("abc")));
    EXPECT_NE(NameHash{}("abc"), NameHash{}("abd"));
}

TEST(NameHash, IsUnseeded) {
    // Pinned values: a seeded or host-dependent hash would change the
    // iteration order of the symbol maps from one run to the next.
    static_assert(sizeof(std::size_t) == 8);
    EXPECT_EQ(NameHash{}(""), 0x8cb9463e7cde12e7u);
    EXPECT_EQ(NameHash{}("a"), 0x50f8eb712d11dfa0u);
    EXPECT_EQ(NameHash{}("main .loop"), 0xacfe1f6abeb17cd2u);
}

TEST(NameHash, KeepsItsValueForEveryTailLength) {
    // Every length of a partial last word, with bytes above 0x7F among them:
    // the tail is read by loads that overlap, and a wrong shift or a
    // sign-extended byte would move a name to another bucket.
    struct Case {
        std::size_t length;
        std::size_t hash;
    };
    constexpr std::string_view text = "\xC3\xA9Lp_q9.Zy~0123456";
    constexpr Case cases[] = {
        {1, 0x0ed9d41805c740bau},
        {2, 0x1d3d5bcc3921f8e6u},
        {3, 0xd8439cb50728c999u},
        {4, 0x94105c548e3c4566u},
        {5, 0x951b620b0511fcc2u},
        {6, 0xa86798682bc9647bu},
        {7, 0x17f9be4d5beefa95u},
        {8, 0x6c9a0de985f79a2fu},
        {9, 0xc4d20bcec417600au},
        {10, 0x323d988d1de06e10u},
        {11, 0x09dcc9d6e0de2559u},
        {12, 0x7f251ccbc414cb9fu},
        {13, 0x448a63a10dd7828bu},
        {14, 0x10701e8d5b29b113u},
        {15, 0xadbe39c6536afa82u},
        {16, 0x836f874bdbe201b0u},
        {17, 0x707b89f280a930d3u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(NameHash{}(text.substr(0, c.length)), c.hash);
    }
}

// The index hash reads a name in words that may overlap and folds them by
// multiplying: a byte left out of a word, or a length left out, would send
// names that differ only there to one slot.
TEST(IndexNameHash, EveryByteAndTheLengthCount) {
    constexpr std::size_t longest = 40;
    std::string text;
    for (std::size_t i = 0; i < longest; ++i) {
        text.push_back(static_cast<char>(i % 3 == 0 ? 0xC3 + i : 'a' + i));
    }
    for (std::size_t length = 1; length <= longest; ++length) {
        SCOPED_TRACE(length);
        const std::string name = text.substr(0, length);
        const std::uint64_t hash = IndexNameHash{}(name);
        for (std::size_t at = 0; at < length; ++at) {
            for (const unsigned flip : {0x01u, 0x80u}) {
                std::string changed = name;
                changed[at] = static_cast<char>(static_cast<unsigned char>(changed[at]) ^ flip);
                EXPECT_NE(IndexNameHash{}(changed), hash) << "byte " << at << " flip " << flip;
            }
        }
    }
    // Names of NUL bytes alone differ by their lengths only.
    std::set<std::uint64_t> zeros;
    for (std::size_t length = 0; length <= longest; ++length) {
        zeros.insert(IndexNameHash{}(std::string(length, '\0')));
    }
    EXPECT_EQ(zeros.size(), longest + 1);
}

// The index picks a slot by the hash's low bits: numbered names, which
// differ in their last bytes, must spread over them as random values would
// (65,536 values in 65,536 slots fill about 63 % of them).
TEST(IndexNameHash, LowBitsSpreadNumberedNames) {
    constexpr std::uint32_t count = 1u << 16;
    for (const std::string_view prefix : {"p", "label_", "a_rather_long_module_prefix."}) {
        SCOPED_TRACE(prefix);
        std::vector<bool> taken(count, false);
        std::uint32_t filled = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t slot =
                IndexNameHash{}(std::string(prefix) + std::to_string(i)) & (count - 1);
            filled += taken[slot] ? 0 : 1;
            taken[slot] = true;
        }
        EXPECT_GT(filled, count * 60 / 100);
    }
}

} // namespace
} // namespace asm_core
