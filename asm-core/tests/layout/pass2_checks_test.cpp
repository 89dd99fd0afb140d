// The checks after pass 2 on hand-made pass states: symbols, numeric labels
// and sections that moved against the converged layout, and emitted
// displacements that the chosen rung cannot hold.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm-core/src/driver/pass2_proof.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/tests/layout/crafted_tape.hpp"

namespace asm_core {
namespace {

constexpr std::string_view pass2_report_tail =
    " (if this was not triggered by a local change, please report the input)";

// The report that the labels or the sections (`what`) moved.
std::string layout_moved(std::string_view what, std::string_view detail) {
    return "internal: pass 2 did not reproduce the converged pass-1 layout (" +
           std::string(detail) + "); refusing to emit an object whose " + std::string(what) +
           " moved between the layout the branches were sized against and the one emitted" +
           std::string(pass2_report_tail);
}

std::string labels_moved(std::string_view detail) {
    return layout_moved("labels", detail);
}

std::string sections_moved(std::string_view detail) {
    return layout_moved("sections", detail);
}

// A converged layout of the named symbols of `table`, as the passes keep it:
// each by the table's record of its name.
std::vector<SymbolWalkEntry> converged_walk(const SymbolTable& table,
                                            const std::vector<SymbolLayoutEntry>& named) {
    std::vector<SymbolWalkEntry> walk;
    for (const SymbolLayoutEntry& entry : named) {
        const auto* record = table.symbols.find_record(entry.name);
        EXPECT_NE(record, nullptr) << entry.name;
        if (record != nullptr) {
            walk.push_back({table.symbols.reference_of(*record), entry.value, entry.section_id});
        }
    }
    return walk;
}

std::string only_message(const Diagnostics& sink) {
    EXPECT_EQ(sink.records.size(), 1u);
    return sink.records.empty() ? std::string() : sink.records[0].message;
}

TEST(Pass2ChecksTest, SymbolThatMovedOrAppeared) {
    PassState state;
    state.inputs.file_name = "t.s";
    define_symbol(state.model.symbols, "x", 12, SymSection::text(), 0, 0);
    state.layout.converged_symbol_layout = converged_walk(state.model.symbols, {{"x", 10, 1}});
    Diagnostics sink = default_diagnostics();
    EXPECT_FALSE(compare_symbol_layout(state, sink));
    EXPECT_EQ(only_message(sink), labels_moved("'x' at 12 pass-2 vs x.10 converged"));

    PassState grown;
    define_symbol(grown.model.symbols, "a", 0, SymSection::text(), 0, 0);
    define_symbol(grown.model.symbols, "b", 2, SymSection::text(), 0, 0);
    define_symbol(grown.model.symbols, "c", 4, SymSection::text(), 0, 0);
    grown.layout.converged_symbol_layout =
        converged_walk(grown.model.symbols, {{"a", 0, 1}, {"b", 2, 1}});
    Diagnostics more = default_diagnostics();
    EXPECT_FALSE(compare_symbol_layout(grown, more));
    EXPECT_EQ(only_message(more),
              labels_moved("3 symbols after pass 2 vs 2 in the converged layout"));

    grown.layout.converged_symbol_layout =
        converged_walk(grown.model.symbols, {{"a", 0, 1}, {"b", 2, 1}, {"c", 4, 1}});
    Diagnostics same = default_diagnostics();
    EXPECT_TRUE(compare_symbol_layout(grown, same));
    EXPECT_TRUE(same.records.empty());
}

// A converged layout taken in another order than the table walks still
// matches, and a mismatch is reported at the first name in byte order
// whatever order the table holds its names in.
TEST(Pass2ChecksTest, LayoutsCompareByNameWhateverTheWalkOrder) {
    PassState state;
    state.inputs.file_name = "t.s";
    define_symbol(state.model.symbols, "zed", 4, SymSection::text(), 0, 0);
    define_symbol(state.model.symbols, "alpha", 2, SymSection::data(), 0, 0);
    state.layout.converged_symbol_layout =
        converged_walk(state.model.symbols, {{"alpha", 2, 2}, {"zed", 4, 1}});
    Diagnostics same = default_diagnostics();
    EXPECT_TRUE(compare_symbol_layout(state, same));
    EXPECT_TRUE(same.records.empty());

    state.layout.converged_symbol_layout =
        converged_walk(state.model.symbols, {{"zed", 6, 1}, {"alpha", 0, 2}});
    Diagnostics moved = default_diagnostics();
    EXPECT_FALSE(compare_symbol_layout(state, moved));
    EXPECT_EQ(only_message(moved), labels_moved("'alpha' at 2 pass-2 vs alpha.0 converged"));
}

TEST(Pass2ChecksTest, NumericLabelThatMoved) {
    PassState state;
    state.model.numeric_labels = {{SymSectionKind::Text, 0, 0, 1, 12, 3}};
    state.layout.converged_numeric_labels = {{SymSectionKind::Text, 0, 0, 1, 10, 3}};
    Diagnostics sink = default_diagnostics();
    EXPECT_FALSE(compare_numeric_labels(state, sink));
    EXPECT_EQ(only_message(sink), labels_moved("numeric label '1' at 12 pass-2 vs 1.10 converged"));

    // The tape entry is not compared.
    state.model.numeric_labels[0].value = 10;
    state.model.numeric_labels[0].entry = 7;
    Diagnostics same = default_diagnostics();
    EXPECT_TRUE(compare_numeric_labels(state, same));
}

TEST(Pass2ChecksTest, SectionThatGrewOrAppeared) {
    PassState state;
    state.model.sections.text.bytes.assign(10, 0x4E);
    state.layout.converged_section_sizes = {8, 0, 0};
    Diagnostics sink = default_diagnostics();
    EXPECT_FALSE(compare_section_sizes(state, sink));
    EXPECT_EQ(only_message(sink),
              sections_moved("text section holds 10 bytes pass-2 vs 8 converged"));

    state.layout.converged_section_sizes = {10, 0, 0};
    state.model.sections.named_sections.push_back({});
    state.model.sections.named_sections.back().name = ".extra";
    Diagnostics more = default_diagnostics();
    EXPECT_FALSE(compare_section_sizes(state, more));
    EXPECT_EQ(only_message(more),
              sections_moved("4 destinations after pass 2 vs 3 in the converged layout"));
}

// The check as the layout runs it: the items are listed from the tape first.
bool check_listed_items(const PassState& state, Diagnostics& sink, const TapeRungs& rungs) {
    return check_emitted_displacements(
        state, sink,
        emitted_item_checks(state.layout.tape, rungs,
                            entry_sizes_for_rungs(state.layout.tape, rungs)));
}

TEST(Pass2ChecksTest, EmittedDisplacementOutsideItsRung) {
    // A quick-form item whose pass-2 bytes carry a word of 200 where the
    // chosen rung takes 1 to 8.
    PassState state;
    state.inputs.file_name = "t.s";
    tape_testing::CraftedTape crafted;
    std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0);
    const RelocSlot slot = tape_testing::quick_item();
    crafted.add_entry(text, 2);
    crafted.add_entry(text, 4, slot);
    state.layout.tape = crafted.tape;
    state.model.sections.text.bytes = {0x4E, 0x71, 0x50, 0x88, 0x00, 0xC8};
    Diagnostics sink = default_diagnostics();
    EXPECT_FALSE(check_listed_items(state, sink, {0, 0}));
    EXPECT_EQ(only_message(sink),
              "internal: emitted displacement 200 does not fit the 0 rung of ADDA_IMM_LEA "
              "(accepts Some(1..=8)) \u2014 pass 2 encoded a field the relaxed layout cannot "
              "justify (5.1 #2; if this was not triggered by a local change, please report the "
              "input)");
    EXPECT_EQ(sink.records[0].start, 110u);

    // A short branch's byte displacement always fits its rung.
    RelocSlot short_branch = tape_entry_slot(state.layout.tape, state.layout.tape.entries[1]);
    short_branch.rule = &sizing_rule(SizingRuleId::Branch68000);
    replace_tape_entry_slot(state.layout.tape, state.layout.tape.entries[1], short_branch);
    state.model.sections.text.bytes = {0x4E, 0x71, 0x60, 0xC8, 0x4E, 0x71};
    Diagnostics fine = default_diagnostics();
    EXPECT_TRUE(check_listed_items(state, fine, {0, 0}));
}

TEST(Pass2ChecksTest, EmittedItemsAreTakenBeforeTheTapeGoes) {
    // The items are listed from the layout, then checked against bytes
    // written after the tape was let go: only bounded rungs are listed, at
    // their offsets within their own section.
    PassState state;
    state.inputs.file_name = "t.s";
    tape_testing::CraftedTape crafted;
    std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0);
    std::uint32_t data = crafted.add_destination(SymSectionKind::Data, 0);
    const RelocSlot quick = tape_testing::quick_item();
    crafted.add_entry(text, 2);
    crafted.add_entry(data, 6);
    crafted.add_entry(data, 4, quick);
    crafted.add_entry(text, 4, quick);
    const std::vector<EmittedItemCheck> items =
        emitted_item_checks(crafted.tape, {0, 0, 0, 2}, {2, 6, 4, 4});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].section_kind, SymSectionKind::Data);
    EXPECT_EQ(items[0].offset, 6u);
    EXPECT_EQ(items[0].size, 4u);

    state.model.sections.data.bytes = {0, 0, 0, 0, 0, 0, 0x50, 0x88, 0x00, 0xC8};
    Diagnostics sink = default_diagnostics();
    EXPECT_FALSE(check_emitted_displacements(state, sink, items));
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_NE(sink.records[0].message.find("emitted displacement 200"), std::string::npos);
}

TEST(Pass2ChecksTest, EmittedItemListGivesBackEveryCheckAsAdded) {
    // Narrow records, and checks kept whole because a value passes its
    // byte: the size, the statement's length or the rung, between narrow
    // ones so that the order and the side list's indexes both show.
    const SlotRule rule = &sizing_rule(SizingRuleId::Branch68000);
    struct Case {
        const char* what;
        EmittedItemCheck item;
    };
    const Case cases[] = {
        {"narrow text", {0x10, 4, 100, 120, SymSectionKind::Text, 1, rule}},
        {"narrow data at the byte limits",
         {0xFFFFFFF0u, 255, 0xFFFFFF00u, 0xFFFFFFFFu, SymSectionKind::Data, 15, rule}},
        {"size past a byte", {8, 256, 30, 40, SymSectionKind::Text, 2, rule}},
        {"narrow after a wide one", {0x20, 2, 7, 7, SymSectionKind::Data, 0, rule}},
        {"statement past a byte", {12, 6, 1000, 1256, SymSectionKind::Data, 3, rule}},
        {"statement ending before it starts", {14, 2, 50, 49, SymSectionKind::Text, 1, rule}},
        {"rung past a nibble", {16, 2, 60, 62, SymSectionKind::Text, 16, rule}},
        {"no rule", {18, 2, 70, 72, SymSectionKind::Text, 0, SlotRule()}},
    };
    EmittedItemList list;
    for (const Case& c : cases) {
        list.push_back(c.item);
    }
    ASSERT_EQ(list.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const EmittedItemCheck& want = cases[i].item;
        const EmittedItemCheck got = list[i];
        EXPECT_EQ(got.offset, want.offset);
        EXPECT_EQ(got.size, want.size);
        EXPECT_EQ(got.source_start, want.source_start);
        EXPECT_EQ(got.source_end, want.source_end);
        EXPECT_EQ(got.section_kind, want.section_kind);
        EXPECT_EQ(got.rung, want.rung);
        EXPECT_EQ(got.rule.get(), want.rule.get());
    }
}

TEST(Pass2ChecksTest, EmittedItemListReportsAsTheFullRecords) {
    // The same checks from the full records and from the kept list: the
    // first item that does not fit is reported with the same message at
    // the same statement, a narrow one and one kept whole alike.
    PassState state;
    state.inputs.file_name = "t.s";
    const SlotRule rule = &sizing_rule(SizingRuleId::AddaImmLea);
    // Data: a fitting item at 0, then a word displacement of 200 at 6,
    // which the rung below 1 refuses.
    state.model.sections.data.bytes = {0x50, 0x88, 0, 0, 0, 0, 0x50, 0x88, 0x00, 0xC8};
    for (const std::uint32_t statement_end : {130u, 700u}) {
        SCOPED_TRACE(statement_end);
        const std::vector<EmittedItemCheck> items = {
            {0, 2, 10, 20, SymSectionKind::Data, 0, rule},
            {6, 4, 120, statement_end, SymSectionKind::Data, 0, rule},
        };
        EmittedItemList list;
        for (const EmittedItemCheck& item : items) {
            list.push_back(item);
        }
        Diagnostics full = default_diagnostics();
        Diagnostics kept = default_diagnostics();
        EXPECT_FALSE(check_emitted_displacements(state, full, items));
        EXPECT_FALSE(check_emitted_displacements(state, kept, list));
        ASSERT_EQ(kept.records.size(), 1u);
        EXPECT_EQ(kept.records, full.records);
        EXPECT_NE(kept.records[0].message.find("emitted displacement 200"), std::string::npos);
        EXPECT_EQ(kept.records[0].start, 120u);
        EXPECT_EQ(kept.records[0].end, statement_end);
    }
}

} // namespace
} // namespace asm_core
