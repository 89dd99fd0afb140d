// The layout tape: what pass 1 records per statement, the check against the
// sections, and the layout queries of relaxation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm-core/src/layout/layout_tape.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/model/sizing_rules.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/tests/support/statement_test_support.hpp"

namespace asm_core {
namespace {

// One statement recorded around `run`, as the executor brackets it.
template <typename Run>
void record_tape_statement(LayoutTape& tape, SectionState& sections, bool force, Run run,
                           TapeAlignmentRequest alignment = {}) {
    ++tape.depth;
    begin_tape_statement(tape, sections);
    record_statement_prologue(tape, sections, 10, 20);
    run();
    record_statement_body(tape, sections, tape_class_other, 10, 20, force, alignment);
    --tape.depth;
}

// Sections whose built-in ones each hold `fill` bytes (1 or 2), with the
// built-in section `builtin` current, or a new named section when `named`.
SectionState sections_holding(std::uint32_t fill, BuiltinSection builtin, bool named) {
    SectionState sections;
    for (const BuiltinSection kind : builtin_sections) {
        sections.current_builtin = kind;
        if (fill == 1) {
            emit_byte(sections, 0x11);
        } else {
            emit_word(sections, 0x1111);
        }
    }
    sections.current_builtin = builtin;
    if (named) {
        const OpenNamedResult opened =
            open_named_section(sections, ".s", BuiltinSection::Text, 0, false, 6, 0);
        EXPECT_TRUE(opened.ok);
        sections.current_named = opened.index;
    }
    return sections;
}

TEST(LayoutTapeTest, QuietStatementRecordsNothingUnlessForced) {
    LayoutTape tape;
    SectionState sections;
    record_tape_statement(tape, sections, false, [] {});
    EXPECT_TRUE(tape.entries.empty());
    record_tape_statement(tape, sections, true, [] {});
    ASSERT_EQ(tape.entries.size(), 1u);
    EXPECT_EQ(tape.entries[0].size, 0);
    EXPECT_EQ(tape_entry_destination(tape, tape.entries[0]).section_kind, SymSectionKind::Text);
    EXPECT_EQ(tape_entry_slot_index(tape, tape.entries[0]), tape_no_slot);
}

TEST(LayoutTapeTest, AlignmentThatPadsNothingStillLeavesItsRequest) {
    LayoutTape tape;
    SectionState sections;
    record_tape_statement(tape, sections, false, [] {}, TapeAlignmentRequest{8, 0});
    ASSERT_EQ(tape.entries.size(), 1u);
    EXPECT_EQ(tape.entries[0].size, 0);
    EXPECT_EQ(tape_entry_request(tape, tape.entries[0]).align, 8u);
    // Relaxation pads it once the layout moves it.
    tape.entries[0].location = 0;
    std::vector<std::uint32_t> sizes = entry_sizes_for_rungs(tape, {});
    EXPECT_EQ(sizes, std::vector<std::uint32_t>{0});
}

TEST(LayoutTapeTest, TwoCapturedSlotsSplitAtTheSplitPc) {
    LayoutTape tape;
    SectionState sections;
    emit_word(sections, 0x4E71);
    record_tape_statement(tape, sections, false, [&sections] {
        for (int i = 0; i < 5; ++i) {
            emit_word(sections, 0);
        }
        sections.capture_state = 2;
        sections.capture_pc = 6;  // the first part ends after 4 bytes
        sections.captured_slots[0].target_kind = slot_target_constant;
        sections.captured_slots[0].constant = 1;
        sections.captured_slots[1].target_kind = slot_target_constant;
        sections.captured_slots[1].constant = 2;
    });
    ASSERT_EQ(tape.entries.size(), 2u);
    EXPECT_EQ(tape.entries[0].location, 2);
    EXPECT_EQ(tape.entries[0].size, 4);
    EXPECT_EQ(tape_entry_slot(tape, tape.entries[0]).constant, 1);
    EXPECT_EQ(tape.entries[1].location, 6);
    EXPECT_EQ(tape.entries[1].size, 6);
    EXPECT_EQ(tape_entry_slot(tape, tape.entries[1]).constant, 2);
    EXPECT_EQ(tape.slots.size(), 2u);  // only entries with an item hold a slot
    EXPECT_EQ(sections.capture_state, 0u);
}

TEST(LayoutTapeTest, LabelOnAnEvenedInstructionFollowsThePadding) {
    using testing_support::parse_source;
    auto source = parse_source("lab: nop\n");
    AssembleOptions options;
    options.build_date = 0;
    options.build_time = 0;
    PassState state = new_pass_state(source->statements(), source->text, "t.s",
                                     resolve_build_timestamp(options));
    Diagnostics sink = default_diagnostics();
    ASSERT_TRUE(reserve_space(state.model.sections, 1));
    execute_statement(state, source->statements()[0], false, sink);
    // The padding byte is the statement's prologue; the label points at the
    // instruction's entry after it.
    ASSERT_EQ(state.layout.tape.entries.size(), 2u);
    EXPECT_EQ(state.layout.tape.entries[0].statement_class, tape_class_prologue);
    EXPECT_EQ(state.layout.tape.entries[0].size, 1);
    EXPECT_EQ(state.layout.tape.entries[1].location, 2);
    EXPECT_EQ(state.layout.tape.entries[1].size, 2);
    ASSERT_EQ(state.layout.tape.live_labels, 1u);
    EXPECT_EQ(state.layout.tape.labels[0].entry, 1u);
    EXPECT_EQ(state.layout.tape.labels[0].value, 2);
    EXPECT_EQ(tape_label_name(state.layout.tape, state.layout.tape.labels[0]), "lab");
}

// A prologue that can move only the current section is recorded from that
// section's position kept before it: the entries, their destinations and
// the body recorded after it must be those the comparison of every section
// gives.
TEST(LayoutTapeTest, CurrentSectionPrologueRecordsAsTheFullComparison) {
    struct Case {
        const char* name;
        BuiltinSection builtin;
        bool named;
        std::uint32_t padding;
        std::uint32_t end_target;
        std::size_t entries;
    };
    const Case cases[] = {
        {"text, nothing moved", BuiltinSection::Text, false, 0, 0, 1},
        {"text, padded", BuiltinSection::Text, false, 1, 0, 2},
        {"data, padded toward an end address", BuiltinSection::Data, false, 1, 0x40, 2},
        {"bss, padded", BuiltinSection::Bss, false, 3, 0, 2},
        {"named section, padded", BuiltinSection::Text, true, 1, 0, 2},
        {"named section, nothing moved, end address dropped", BuiltinSection::Text, true, 0, 0x40,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = [&c](bool current_only) {
            LayoutTape tape;
            // Every section holds something, so that a wrong pair shows.
            SectionState sections = sections_holding(1, c.builtin, c.named);
            if (c.named) {
                emit_byte(sections, 0x22);
            }
            ++tape.depth;
            const TapeCurrentPosition before = tape_current_position(sections);
            if (!current_only) {
                begin_tape_statement(tape, sections);
            }
            EXPECT_TRUE(reserve_space(sections, c.padding));
            if (c.end_target != 0) {
                sections.org_target = c.end_target;
            }
            if (current_only) {
                record_current_prologue(tape, sections, 10, 20, before);
            } else {
                record_statement_prologue(tape, sections, 10, 20);
            }
            EXPECT_FALSE(sections.org_target.has_value());
            emit_word(sections, 0x4E71);
            record_statement_body(tape, sections, tape_class_instruction, 10, 20, false, {});
            --tape.depth;
            return tape;
        };
        const LayoutTape full = record(false);
        const LayoutTape current = record(true);
        ASSERT_EQ(full.entries.size(), c.entries);
        ASSERT_EQ(current.entries.size(), c.entries);
        for (std::size_t i = 0; i < c.entries; ++i) {
            SCOPED_TRACE(i);
            const TapeEntry& a = full.entries[i];
            const TapeEntry& b = current.entries[i];
            EXPECT_EQ(b.location, a.location);
            EXPECT_EQ(b.size, a.size);
            EXPECT_EQ(b.statement_class, a.statement_class);
            EXPECT_EQ(tape_entry_request(current, b), tape_entry_request(full, a));
            EXPECT_EQ(tape_entry_destination(current, b).section_kind,
                      tape_entry_destination(full, a).section_kind);
            EXPECT_EQ(tape_entry_destination(current, b).named_index,
                      tape_entry_destination(full, a).named_index);
        }
        if (c.entries == 2) {
            EXPECT_EQ(current.entries[0].statement_class, tape_class_prologue);
            EXPECT_EQ(current.entries[0].size, static_cast<std::int32_t>(c.padding));
            EXPECT_EQ(tape_entry_request(current, current.entries[0]).end_target, c.end_target);
        }
        EXPECT_EQ(current.entries.back().size, 2);
        EXPECT_EQ(current.snapshots, full.snapshots);
    }
}

// Plain instruction bytes that continue the last entry's instruction bytes
// extend it; anything a reader could tell apart keeps its own entry: an
// item, a label or other record that names the entry count, a reservation
// (sized again later), another class or section. DC items are plain bytes
// of that kind.
TEST(LayoutTapeTest, PlainInstructionsExtendTheLastEntryUntilSomethingNamesTheBoundary) {
    enum class Op : std::uint8_t {
        instruction,  // `bytes` of plain instruction
        branch,       // `bytes` of instruction with an item
        reservation,  // `bytes` of instruction the layout may size again
        data,         // `bytes` of a data directive other than DC
        dc,           // `bytes` of DC items
        label,
        named,        // a record that names the entry count
        to_data,
        to_text,
    };
    struct Step {
        Op op;
        std::uint32_t bytes = 0;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::int32_t> sizes;
        std::vector<std::int32_t> locations;
    };
    const Case cases[] = {
        {"plain lines make one entry",
         {{Op::instruction, 2}, {Op::instruction, 4}, {Op::instruction, 2}}, {8}, {0}},
        {"a line without bytes leaves the run open",
         {{Op::instruction, 2}, {Op::instruction, 0}, {Op::instruction, 2}}, {4}, {0}},
        {"a label starts a new entry",
         {{Op::instruction, 2}, {Op::label}, {Op::instruction, 4}, {Op::instruction, 2}},
         {2, 6}, {0, 2}},
        {"a label before the first line names entry 0",
         {{Op::label}, {Op::instruction, 2}, {Op::instruction, 2}}, {4}, {0}},
        {"a record naming the count starts a new entry",
         {{Op::instruction, 2}, {Op::named}, {Op::instruction, 2}}, {2, 2}, {0, 2}},
        {"an item keeps an entry of its own on both sides",
         {{Op::instruction, 2}, {Op::branch, 2}, {Op::instruction, 4}, {Op::instruction, 2}},
         {2, 2, 6}, {0, 2, 4}},
        {"a reservation keeps an entry of its own on both sides",
         {{Op::instruction, 2}, {Op::reservation, 4}, {Op::instruction, 2}}, {2, 4, 2},
         {0, 2, 6}},
        {"data does not join instructions or other data",
         {{Op::instruction, 2}, {Op::data, 2}, {Op::data, 2}, {Op::instruction, 2}},
         {2, 2, 2, 2}, {0, 2, 4, 6}},
        {"DC items join plain instructions and each other",
         {{Op::dc, 4}, {Op::dc, 2}, {Op::instruction, 2}, {Op::dc, 6}}, {14}, {0}},
        {"a label splits a run of DC items, and other data joins none",
         {{Op::dc, 4}, {Op::label}, {Op::dc, 2}, {Op::dc, 2}, {Op::data, 2}}, {4, 4, 2},
         {0, 4, 8}},
        {"bytes of another section between split the run",
         {{Op::instruction, 2}, {Op::to_data}, {Op::instruction, 4}, {Op::to_text},
          {Op::instruction, 2}},
         {2, 4, 2}, {0, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutTape tape;
        SectionState sections;
        std::vector<std::uint32_t> label_entries;
        for (const Step& step : c.steps) {
            if (step.op == Op::label) {
                record_tape_label(tape, "l", SymSectionKind::Text, 0,
                                  static_cast<std::int32_t>(section_pc(sections.text)));
                label_entries.push_back(tape.labels.back().entry);
                continue;
            }
            if (step.op == Op::named) {
                tape_entry_boundary(tape);
                continue;
            }
            if (step.op == Op::to_data || step.op == Op::to_text) {
                sections.current_builtin =
                    step.op == Op::to_data ? BuiltinSection::Data : BuiltinSection::Text;
                continue;
            }
            ++tape.depth;
            record_current_prologue(tape, sections, 10, 20, tape_current_position(sections));
            for (std::uint32_t i = 0; i < step.bytes; i += 2) {
                emit_word(sections, 0x4E71);
            }
            if (step.op == Op::branch) {
                sections.capture_state = 1;
                sections.captured_slots[0] = RelocSlot{};
                sections.captured_slots[0].target_kind = slot_target_constant;
            }
            const std::uint8_t statement_class =
                step.op == Op::data ? tape_class_data
                : step.op == Op::dc
                    ? tape_statement_class(static_cast<std::uint8_t>(StatementKind::DataConstants))
                    : tape_class_instruction;
            record_statement_body(tape, sections, statement_class, 10, 20,
                                  step.op == Op::reservation, {});
            --tape.depth;
        }
        std::vector<std::int32_t> sizes;
        std::vector<std::int32_t> locations;
        for (const TapeEntry& entry : tape.entries) {
            sizes.push_back(entry.size);
            locations.push_back(entry.location);
        }
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(locations, c.locations);
        EXPECT_EQ(check_tape_consistency(tape, sections), std::nullopt);
        // A label stands at the start of the entry it names.
        for (std::uint32_t entry : label_entries) {
            ASSERT_LT(entry, tape.entries.size());
            EXPECT_EQ(tape.entries[entry].location, tape.labels[0].value);
        }
    }
}

// Plain instruction lines after a branch join its entry as the item's tail
// where the entry holds the branch alone at the size of its pass-1 rung;
// whatever names the boundary, data, or a branch written at another size
// keeps them apart. At any rung the entry's size is the item's at that rung
// with the tail unchanged.
TEST(LayoutTapeTest, PlainLinesAfterAnItemJoinItsEntryAsItsTail) {
    enum class Op : std::uint8_t { instruction, branch, word_branch, padded_branch, label, data };
    struct Step {
        Op op;
        std::uint32_t bytes = 0;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::int32_t> sizes;
        std::vector<std::uint32_t> tails;
        std::vector<std::uint32_t> word_sizes;  // every item at rung 1
    };
    const Case cases[] = {
        {"lines after a short branch join it",
         {{Op::branch, 2}, {Op::instruction, 4}, {Op::instruction, 2}}, {8}, {6}, {10}},
        {"lines after a word branch join it",
         {{Op::word_branch, 4}, {Op::instruction, 2}}, {6}, {2}, {6}},
        {"a branch after the tail starts an entry of its own",
         {{Op::instruction, 2}, {Op::branch, 2}, {Op::instruction, 4}, {Op::branch, 2},
          {Op::instruction, 2}},
         {2, 6, 4}, {0, 4, 2}, {2, 8, 6}},
        {"a label after the branch keeps the lines apart",
         {{Op::branch, 2}, {Op::label}, {Op::instruction, 4}}, {2, 4}, {0, 0}, {4, 4}},
        {"data after the branch stays apart",
         {{Op::branch, 2}, {Op::data, 2}, {Op::instruction, 2}}, {2, 2, 2}, {0, 0, 0},
         {4, 2, 2}},
        {"a branch of more bytes than its rung's keeps the lines apart",
         {{Op::padded_branch, 4}, {Op::instruction, 2}}, {4, 2}, {0, 0}, {6, 2}},
    };
    const SizingRule& rule = sizing_rule(SizingRuleId::Branch68000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutTape tape;
        SectionState sections;
        for (const Step& step : c.steps) {
            if (step.op == Op::label) {
                record_tape_label(tape, "l", SymSectionKind::Text, 0,
                                  static_cast<std::int32_t>(section_pc(sections.text)));
                continue;
            }
            ++tape.depth;
            record_current_prologue(tape, sections, 10, 20, tape_current_position(sections));
            for (std::uint32_t i = 0; i < step.bytes; i += 2) {
                emit_word(sections, 0x4E71);
            }
            if (step.op == Op::branch || step.op == Op::word_branch ||
                step.op == Op::padded_branch) {
                RelocSlot& slot = sections.captured_slots[0];
                slot = RelocSlot{};
                slot.rule = &rule;
                slot.pass1_rung = step.op == Op::word_branch ? 1 : 0;
                slot.initial_rung = slot.pass1_rung;
                slot.ceiling = 1;
                slot.target_kind = slot_target_constant;
                sections.capture_state = 1;
            }
            record_statement_body(tape, sections,
                                  step.op == Op::data ? tape_class_data : tape_class_instruction,
                                  10, 20, false, {});
            --tape.depth;
        }
        std::vector<std::int32_t> sizes;
        std::vector<std::uint32_t> tails;
        for (std::uint32_t e = 0; e < tape.entries.size(); ++e) {
            sizes.push_back(tape.entries[e].size);
            tails.push_back(tape_entry_tail(tape, e));
        }
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(tails, c.tails);
        EXPECT_EQ(check_tape_consistency(tape, sections), std::nullopt);
        const TapeRungs word(tape.entries.size(), 1);
        EXPECT_EQ(entry_sizes_for_rungs(tape, word), c.word_sizes);
    }
}

// A line that only appended bytes to the current section owes no snapshot:
// its entry is recorded from the section's position after the prologue,
// and the entries are those of the full record. A branch or jump line
// captured one slot, which goes with the entry as the full record gives it
// (or is dropped with it). A statement that needs the full record after all
// is refused with nothing recorded, and the snapshot it then takes is the
// one the prologue would have taken.
TEST(LayoutTapeTest, AppendedBodyRecordsAsTheFullBodyDoes) {
    enum class Before : std::uint8_t { nothing, run, label, end_target };
    // What the line captured: nothing, a slot with a target in text or in
    // data, a slot without a target, or two slots.
    enum class Capture : std::uint8_t { none, text, data, no_target, two };
    struct Case {
        const char* name;
        BuiltinSection builtin;
        bool named;
        std::uint32_t padding;  // by the prologue
        std::uint32_t bytes;
        Before before;
        Capture capture;
        bool taken;
        // The last entry: where it starts and its size.
        std::int32_t last_location;
        std::int32_t last_size;
    };
    // Each built-in section holds a word before the tape starts.
    const Case cases[] = {
        {"text, first line", BuiltinSection::Text, false, 0, 4, Before::nothing, Capture::none,
         true, 2, 4},
        {"text, extends the line before", BuiltinSection::Text, false, 0, 2, Before::run,
         Capture::none, true, 2, 4},
        {"text, after a label", BuiltinSection::Text, false, 0, 6, Before::label, Capture::none,
         true, 2, 6},
        {"text, after the prologue's padding", BuiltinSection::Text, false, 2, 4, Before::run,
         Capture::none, true, 6, 4},
        {"data", BuiltinSection::Data, false, 0, 2, Before::run, Capture::none, true, 2, 4},
        {"named section", BuiltinSection::Text, true, 0, 4, Before::run, Capture::none, true, 0, 6},
        {"no bytes", BuiltinSection::Text, false, 0, 0, Before::run, Capture::none, true, 2, 2},
        {"a branch keeps its slot", BuiltinSection::Text, false, 0, 2, Before::nothing,
         Capture::text, true, 2, 2},
        {"a branch after a run has an entry of its own", BuiltinSection::Text, false, 0, 4,
         Before::run, Capture::text, true, 4, 4},
        {"a branch in data with its slot", BuiltinSection::Data, false, 0, 2, Before::run,
         Capture::data, true, 4, 2},
        {"a slot of another section is not the entry's", BuiltinSection::Text, false, 0, 2,
         Before::run, Capture::data, true, 2, 4},
        {"a slot without a target is not kept", BuiltinSection::Text, false, 0, 2, Before::run,
         Capture::no_target, true, 2, 4},
        {"a slot of a line without bytes is dropped", BuiltinSection::Text, false, 0, 0,
         Before::run, Capture::text, true, 2, 2},
        {"two slots take the full record", BuiltinSection::Text, false, 0, 4, Before::run,
         Capture::two, false, 6, 2},
        {"an end target takes the full record", BuiltinSection::Text, false, 2, 2,
         Before::end_target, Capture::none, false, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = [&c](bool appended) {
            LayoutTape tape;
            SectionState sections = sections_holding(2, c.builtin, c.named);
            if (c.before == Before::run) {
                ++tape.depth;
                record_current_prologue(tape, sections, 0, 4, tape_current_position(sections));
                emit_word(sections, 0x4E71);
                record_statement_body(tape, sections, tape_class_instruction, 0, 4, false, {});
                --tape.depth;
            } else if (c.before == Before::label) {
                record_tape_label(tape, "l", SymSectionKind::Text, 0,
                                  static_cast<std::int32_t>(section_pc(sections.text)));
            }
            ++tape.depth;
            const TapeCurrentPosition before = tape_current_position(sections);
            EXPECT_TRUE(reserve_space(sections, c.padding));
            TapeCurrentPosition body_start = tape_current_position(sections);
            if (appended) {
                const TapeCurrentPosition owed =
                    record_prologue_owing_snapshot(tape, sections, 10, 20, before);
                EXPECT_EQ(owed.pc, body_start.pc);
                EXPECT_EQ(owed.location, body_start.location);
                body_start = owed;
            } else {
                record_current_prologue(tape, sections, 10, 20, before);
            }
            EXPECT_EQ(tape.snapshot_owed, appended);
            for (std::uint32_t i = 0; i < c.bytes; i += 2) {
                emit_word(sections, 0x4E71);
            }
            RelocSlot slot;
            slot.target_kind = slot_target_constant;
            slot.constant = 0x1234;
            slot.span_start = 12;
            slot.span_end = 18;
            slot.section_kind =
                c.capture == Capture::data ? SymSectionKind::Data : SymSectionKind::Text;
            if (c.capture == Capture::no_target) {
                slot.target_kind = slot_target_none;
            }
            if (c.capture != Capture::none) {
                sections.capture_state = 1;
                sections.captured_slots[0] = slot;
            }
            if (c.capture == Capture::two) {
                sections.capture_state = 2;
                sections.capture_pc = body_start.pc + 2;
                slot.constant = 0x5678;
                sections.captured_slots[1] = slot;
            }
            if (c.before == Before::end_target) {
                sections.org_target = 0x40;
            }
            bool taken = false;
            if (appended) {
                const std::size_t entries = tape.entries.size();
                taken = record_appended_body(tape, sections, 10, 20, body_start);
                EXPECT_EQ(taken, c.taken);
                EXPECT_EQ(tape.snapshot_owed, !taken);
                if (!taken) {
                    EXPECT_EQ(tape.entries.size(), entries);
                    take_owed_snapshot_at(tape, sections, body_start);
                    EXPECT_FALSE(tape.snapshot_owed);
                }
            }
            if (!taken) {
                record_statement_body(tape, sections, tape_class_instruction, 10, 20, false, {});
            }
            EXPECT_EQ(sections.capture_state, 0u);
            --tape.depth;
            return tape;
        };
        const LayoutTape full = record(false);
        const LayoutTape appended = record(true);
        ASSERT_EQ(appended.entries.size(), full.entries.size());
        for (std::size_t i = 0; i < full.entries.size(); ++i) {
            SCOPED_TRACE(i);
            const TapeEntry& a = full.entries[i];
            const TapeEntry& b = appended.entries[i];
            EXPECT_EQ(b.location, a.location);
            EXPECT_EQ(b.size, a.size);
            EXPECT_EQ(b.statement_class, a.statement_class);
            EXPECT_EQ(b.destination, a.destination);
            EXPECT_EQ(tape_entry_slot_index(appended, b), tape_entry_slot_index(full, a));
            EXPECT_EQ(tape_entry_slot(appended, b), tape_entry_slot(full, a));
            EXPECT_EQ(tape_entry_source(appended, b), tape_entry_source(full, a));
            EXPECT_EQ(tape_entry_request(appended, b), tape_entry_request(full, a));
        }
        EXPECT_EQ(appended.destinations.size(), full.destinations.size());
        ASSERT_FALSE(appended.entries.empty());
        const TapeEntry& last = appended.entries.back();
        EXPECT_EQ(last.statement_class, tape_class_instruction);
        EXPECT_EQ(last.location, c.last_location);
        EXPECT_EQ(last.size, c.last_size);
        // The slot with a target in the entry's section is the last entry's.
        const bool slot_kept =
            c.bytes != 0 && (c.capture == Capture::two ||
                             (c.capture == Capture::text && c.builtin == BuiltinSection::Text) ||
                             (c.capture == Capture::data && c.builtin == BuiltinSection::Data));
        EXPECT_EQ(tape_entry_slot_index(appended, last) != tape_no_slot, slot_kept);
        if (slot_kept) {
            EXPECT_EQ(tape_entry_slot(appended, last).constant,
                      c.capture == Capture::two ? 0x5678 : 0x1234);
        }
    }
}

// The snapshot an instruction owes is taken by its ordinary steps, before
// they run: taking it twice or without a debt does nothing.
TEST(LayoutTapeTest, OwedSnapshotIsTakenOnce) {
    LayoutTape tape;
    SectionState sections;
    emit_word(sections, 0x1111);
    ++tape.depth;
    take_owed_snapshot(tape, sections);
    EXPECT_TRUE(tape.snapshots.empty());
    record_prologue_owing_snapshot(tape, sections, 0, 4, tape_current_position(sections));
    EXPECT_TRUE(tape.snapshot_owed);
    take_owed_snapshot(tape, sections);
    EXPECT_FALSE(tape.snapshot_owed);
    ASSERT_EQ(tape.snapshots.size(), 1u);
    EXPECT_EQ(tape.snapshots[0][0], 2u);
    emit_word(sections, 0x4E71);
    take_owed_snapshot(tape, sections);
    EXPECT_EQ(tape.snapshots[0][0], 2u);
    record_statement_body(tape, sections, tape_class_instruction, 0, 4, false, {});
    --tape.depth;
    ASSERT_EQ(tape.entries.size(), 1u);
    EXPECT_EQ(tape.entries[0].location, 2);
    EXPECT_EQ(tape.entries[0].size, 2);
}

TEST(LayoutTapeTest, SecondOrgStartsANewChunk) {
    LayoutTape tape;
    SectionState sections;
    record_tape_statement(tape, sections, false, [&sections] { emit_word(sections, 1); });
    push_section_event(tape, SymSectionKind::Text, 0, 0x1000, 1);
    record_tape_statement(tape, sections, false, [&sections] { emit_word(sections, 2); });
    ASSERT_EQ(tape.destinations.size(), 2u);
    EXPECT_EQ(tape.entries[0].destination, 0u);
    EXPECT_EQ(tape.entries[1].destination, 1u);
    EXPECT_EQ(tape.destinations[1].base, 0x1000);
    EXPECT_EQ(tape.destinations[1].first_entry, 1u);
}

TEST(LayoutTapeTest, ConsistencyCheckFindsTheFirstDisagreement) {
    LayoutTape tape;
    SectionState sections;
    record_tape_statement(tape, sections, false, [&sections] {
        emit_long(sections, 0);
        emit_long(sections, 0);
    });
    record_tape_label(tape, "end", SymSectionKind::Text, 0, 8);
    EXPECT_EQ(check_tape_consistency(tape, sections), std::nullopt);

    emit_word(sections, 0);  // bytes the tape never saw
    EXPECT_EQ(check_tape_consistency(tape, sections),
              "text section holds 10 bytes but its items sum to 8");

    LayoutTape labelled;
    SectionState empty;
    record_tape_label(labelled, "here", SymSectionKind::Text, 0, 0);
    labelled.labels[0].value = 6;
    EXPECT_EQ(check_tape_consistency(labelled, empty),
              "label 'here' resolves to 0x0 on the tape but the symbol table holds 0x6");
}

// A text chunk with a branch item, then a chunk that moves with it.
LayoutTape crafted_tape() {
    LayoutTape tape;
    tape.destinations.push_back({SymSectionKind::Text, 0, 0, 0, 1});
    tape.destinations.push_back({SymSectionKind::Text, 0, 100, 2, 0});
    TapeEntry branch;
    branch.destination = 0;
    branch.size = 2;
    RelocSlot branch_slot;
    branch_slot.rule = &sizing_rule(SizingRuleId::Branch68000);
    branch_slot.target_kind = slot_target_position;
    branch_slot.pass1_rung = 0;
    branch_slot.span_start = 5;
    branch_slot.span_end = 9;
    set_tape_entry_slot(tape, branch, branch_slot);
    TapeEntry code;
    code.destination = 0;
    code.size = 6;
    TapeEntry aligned;
    aligned.destination = 1;
    set_tape_entry_request(tape, aligned, {4, 0, 0});
    aligned.size = 0;
    tape.entries = {code, branch, aligned};
    tape.entries[1].destination = 0;
    return tape;
}

TEST(LayoutTapeTest, LayoutQueriesOfACraftedTape) {
    LayoutTape tape = crafted_tape();
    // Pass-1 rungs: nothing grows.
    EXPECT_EQ(entry_sizes_for_rungs(tape, {}), (std::vector<std::uint32_t>{6, 2, 0}));
    // The branch takes its word form: the chunk after it moves by 2 and its
    // alignment pads to the next multiple of 4.
    TapeRungs rungs{0, 1, 0};
    std::vector<std::uint32_t> sizes = entry_sizes_for_rungs(tape, rungs);
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{6, 4, 2}));
    EXPECT_EQ(destination_bases(tape, sizes), (std::vector<std::int32_t>{0, 102}));
    std::vector<WordBranchRecord> branches = word_branch_list(tape, rungs);
    ASSERT_EQ(branches.size(), 1u);
    EXPECT_EQ(branches[0], (WordBranchRecord{0, 6, 5, 9}));
    EXPECT_TRUE(word_branch_list(tape, {}).empty());
}

// Three chunks of text: the alignments of a later chunk pad from where the
// growth of every earlier chunk moved it, whether the entry lands in the
// latest chunk or in one the tape returned to after a later one.
TEST(LayoutTapeTest, AlignmentInALaterChunkFollowsTheGrowthOfEveryEarlierChunk) {
    LayoutTape tape;
    tape.destinations.push_back({SymSectionKind::Text, 0, 0, 0, 1});
    tape.destinations.push_back({SymSectionKind::Text, 0, 100, 1, 0});
    tape.destinations.push_back({SymSectionKind::Text, 0, 200, 3, 0});
    const auto sized = [](std::uint32_t destination, std::int32_t size) {
        TapeEntry entry;
        entry.destination = destination;
        entry.size = size;
        return entry;
    };
    TapeEntry branch = sized(0, 2);
    RelocSlot branch_slot;
    branch_slot.rule = &sizing_rule(SizingRuleId::Branch68000);
    branch_slot.target_kind = slot_target_position;
    set_tape_entry_slot(tape, branch, branch_slot);
    const auto aligned = [&](std::uint32_t destination, std::uint32_t modulus) {
        TapeEntry entry = sized(destination, 0);
        set_tape_entry_request(tape, entry, {modulus, 0, 0});
        return entry;
    };
    tape.entries = {branch,        sized(1, 6), aligned(1, 4), aligned(2, 8),
                    sized(0, 2),   aligned(1, 8), aligned(2, 8)};
    // The branch grows by 2: the second chunk's padding stays 0 (at 108),
    // the third chunk's pads 202 to 208, the return to the second chunk pads
    // 108 to 112, and the third chunk's second alignment sits at 212.
    const std::vector<std::uint32_t> sizes = entry_sizes_for_rungs(tape, {1});
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{4, 6, 0, 6, 2, 4, 4}));
    EXPECT_EQ(destination_bases(tape, sizes), (std::vector<std::int32_t>{0, 102, 206}));
}

// A reservation sized again keeps the size pass 1 recorded beside the tape:
// the layout still measures from where pass 1 put the later entries.
TEST(LayoutTapeTest, ResizedEntriesKeepTheSizePassOneRecorded) {
    LayoutTape tape = crafted_tape();
    EXPECT_FALSE(resize_tape_entries(tape, std::vector<TapeEntrySize>{{0, 6}}));
    EXPECT_TRUE(tape.resized.empty());

    EXPECT_TRUE(resize_tape_entries(tape, std::vector<TapeEntrySize>{{0, 10}}));
    EXPECT_EQ(tape.entries[0].size, 10);
    EXPECT_EQ(tape_entry_recorded_size(tape, 0), 6);
    EXPECT_EQ(tape_entry_recorded_size(tape, 1), 2);
    // The chunk after the code moves by the 4 bytes it grew.
    std::vector<std::uint32_t> sizes = entry_sizes_for_rungs(tape, {});
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{10, 2, 0}));
    EXPECT_EQ(destination_bases(tape, sizes), (std::vector<std::int32_t>{0, 104}));
    sizes = entry_sizes_for_rungs(tape, {0, 1, 0});
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{10, 4, 2}));
    EXPECT_EQ(destination_bases(tape, sizes), (std::vector<std::int32_t>{0, 106}));

    // Rewritten again, and an entry named twice in one call: each keeps its
    // first recorded size, the list stays in entry order.
    EXPECT_TRUE(resize_tape_entries(tape, std::vector<TapeEntrySize>{{2, 3}, {0, 12}, {2, 5}}));
    EXPECT_EQ(tape.entries[0].size, 12);
    EXPECT_EQ(tape.entries[2].size, 5);
    EXPECT_EQ(tape.resized, (std::vector<TapeResize>{{0, 6}, {2, 0}}));
    EXPECT_EQ(tape_entry_recorded_size(tape, 2), 0);
    clear_layout_tape(tape);
    EXPECT_TRUE(tape.resized.empty());
}

// An entry's slot index moves into its request record while it has one:
// both must survive either order of setting them and either one's removal.
TEST(LayoutTapeTest, EntryKeepsItsSlotAndItsRequestWhicheverComesFirst) {
    RelocSlot slot;
    slot.rule = &sizing_rule(SizingRuleId::Branch68000);
    slot.target_kind = slot_target_position;
    slot.span_start = 7;
    RelocSlot earlier_slot = slot;
    earlier_slot.span_start = 3;
    const TapeLayoutRequest request{4, 2, 0};
    for (bool slot_first : {true, false}) {
        SCOPED_TRACE(slot_first ? "slot first" : "request first");
        LayoutTape tape;
        // Earlier entries hold index 0 of both lists.
        TapeEntry earlier;
        set_tape_entry_slot(tape, earlier, earlier_slot);
        TapeEntry aligned;
        set_tape_entry_request(tape, aligned, {8, 0, 0});
        TapeEntry entry;
        if (slot_first) {
            set_tape_entry_slot(tape, entry, slot);
            set_tape_entry_request(tape, entry, request);
        } else {
            set_tape_entry_request(tape, entry, request);
            set_tape_entry_slot(tape, entry, slot);
        }
        EXPECT_EQ(tape_entry_slot(tape, entry).span_start, 7u);
        EXPECT_EQ(tape_entry_request(tape, entry), request);
        EXPECT_EQ(tape_entry_slot(tape, earlier).span_start, 3u);
        EXPECT_EQ(tape_entry_request(tape, aligned), (TapeLayoutRequest{8, 0, 0}));
        EXPECT_EQ(tape_entry_slot_index(tape, aligned), tape_no_slot);

        // A changed request or slot is written in place.
        set_tape_entry_request(tape, entry, {0, 0, 0x40});
        slot.span_end = 9;
        set_tape_entry_slot(tape, entry, slot);
        EXPECT_EQ(tape.requests.size(), 2u);
        EXPECT_EQ(tape.slots.size(), 2u);
        EXPECT_EQ(tape_entry_request(tape, entry).end_target, 0x40u);
        EXPECT_EQ(tape_entry_slot(tape, entry).span_end, 9u);

        TapeEntry without_request = entry;
        set_tape_entry_request(tape, without_request, {});
        EXPECT_FALSE(tape_entry_has_request(without_request));
        EXPECT_EQ(tape_entry_slot(tape, without_request).span_start, 7u);
        EXPECT_EQ(tape_entry_source(tape, without_request).start, 0u);

        TapeEntry without_slot = entry;
        set_tape_entry_slot(tape, without_slot, RelocSlot{});
        EXPECT_EQ(tape_entry_request(tape, without_slot).end_target, 0x40u);
        EXPECT_EQ(tape_entry_slot(tape, without_slot).target_kind, slot_target_none);
        slot.span_end = 0;
    }
}

// The slot walk reads what the indexed read does, whether the entries'
// slots stand in entry order or not (a slot given to an earlier entry after
// a later one's, a slot behind a request) and whether the walk reads every
// entry or skips some.
TEST(LayoutTapeTest, SlotWalkAgreesWithTheIndexedReadInAnyOrder) {
    LayoutTape tape;
    std::vector<TapeEntry> entries(6);
    RelocSlot slot;
    slot.rule = &sizing_rule(SizingRuleId::Branch68000);
    slot.target_kind = slot_target_constant;
    // Slots 0..3 go to entries 3, 0, 4, 5; entry 1 has none, entry 2 a
    // request only, entry 4 a request and its slot.
    for (std::uint32_t e : {3u, 0u, 4u, 5u}) {
        slot.constant = static_cast<std::int32_t>(100 + e);
        set_tape_entry_slot(tape, entries[e], slot);
    }
    set_tape_entry_request(tape, entries[2], {4, 0, 0});
    set_tape_entry_request(tape, entries[4], {2, 0, 0});
    const std::vector<std::vector<std::uint32_t>> walks = {
        {0, 1, 2, 3, 4, 5}, {1, 3, 5}, {0, 4}, {3, 4, 5}, {5}};
    for (const std::vector<std::uint32_t>& walk : walks) {
        SCOPED_TRACE(::testing::PrintToString(walk));
        KeptSlotWalk kept_slots(tape);
        for (std::uint32_t e : walk) {
            SCOPED_TRACE(e);
            const TapeSlot& read = kept_slots.at(entries[e]);
            EXPECT_EQ(&read, &tape_entry_kept_slot(tape, entries[e]));
            EXPECT_EQ(read.constant, e == 1 || e == 2 ? 0 : static_cast<std::int32_t>(100 + e));
        }
    }
}

// The tape keeps a slot in a narrow record, or whole beside it when a field
// does not fit: either way every field and the statement span read back as
// given, and the fields relaxation reads from the record agree.
TEST(LayoutTapeTest, SlotReadsBackWhateverRecordKeepsIt) {
    RelocSlot branch;
    branch.rule = &sizing_rule(SizingRuleId::Branch68020);
    branch.target_kind = slot_target_position;
    branch.span_start = 1'000'004;
    branch.span_end = 1'000'009;
    branch.constant = -5;
    branch.addend = 0x7FFF'FFFF;
    branch.first = {1, 0xFF'FFF0, 12};
    branch.target_destination = 3;
    branch.target_entry = 17;
    branch.section_kind = SymSectionKind::Named;
    branch.named_index = 0xFF;
    branch.reference_kind = slot_reference_none;
    branch.initial_rung = 2;
    branch.pass1_rung = 1;
    branch.floor = 1;
    branch.ceiling = 15;
    branch.absolute_target_rung = 3;
    branch.pc_offset = 2;
    branch.pin_eligible = 1;
    branch.zero_ok = 1;
    branch.pc_relative_veto = 1;
    const TapeSourceSpan source{1'000'000, 1'000'020};

    struct Case {
        const char* name;
        void (*change)(RelocSlot&);
        TapeSourceSpan source;
        bool wide;
    };
    const Case cases[] = {
        {"narrow", [](RelocSlot&) {}, source, false},
        {"constant target", [](RelocSlot& s) { s.target_kind = slot_target_constant;
                                               s.constant_address = 1; s.first = {}; },
         source, false},
        {"numeric label", [](RelocSlot& s) { s.numeric_label = 1; s.reference_kind = 1; },
         source, true},
        {"product", [](RelocSlot& s) { s.multiplier = 3; s.product = 1; }, source, true},
        {"offset", [](RelocSlot& s) { s.offset = -1; }, source, true},
        {"quotient", [](RelocSlot& s) { s.divisor = 2; }, source, true},
        {"difference", [](RelocSlot& s) { s.second = {1, 4, 2}; }, source, true},
        {"sum", [](RelocSlot& s) { s.third = {1, 8, 2}; }, source, true},
        {"range left without its flag", [](RelocSlot& s) { s.first = {0, 4, 2}; }, source, true},
        {"long name", [](RelocSlot& s) { s.first.length = 0x1'0000; }, source, true},
        {"name of 255 bytes", [](RelocSlot& s) { s.first.length = 255; }, source, false},
        {"name of 256 bytes", [](RelocSlot& s) { s.first.length = 256; }, source, true},
        {"name at the last narrow start", [](RelocSlot& s) { s.first.start = 0xFF'FFFF; },
         source, false},
        {"name past 16 MiB of names", [](RelocSlot& s) { s.first.start = 0x100'0000; }, source,
         true},
        {"target destination 255", [](RelocSlot& s) { s.target_destination = 255; }, source,
         false},
        {"target destination 256", [](RelocSlot& s) { s.target_destination = 256; }, source,
         true},
        {"span 255 into the statement", [](RelocSlot& s) { s.span_start = 1'000'255;
                                                           s.span_end = 1'000'256; },
         {1'000'000, 1'000'255}, false},
        {"span 256 into the statement", [](RelocSlot& s) { s.span_start = 1'000'256;
                                                           s.span_end = 1'000'257; },
         {1'000'000, 1'000'255}, true},
        {"span of 256 bytes", [](RelocSlot& s) { s.span_start = 1'000'000;
                                                 s.span_end = 1'000'256; },
         {1'000'000, 1'000'255}, true},
        {"statement of 255 bytes", [](RelocSlot&) {}, {1'000'000, 1'000'255}, false},
        {"statement of 256 bytes", [](RelocSlot&) {}, {1'000'000, 1'000'256}, true},
        {"span before the statement", [](RelocSlot& s) { s.span_start = 999'999; }, source,
         true},
        {"span far into the statement", [](RelocSlot& s) { s.span_start += 0x1'0000;
                                                           s.span_end += 0x1'0000; },
         {1'000'000, 1'000'000 + 0xFFFF}, true},
        {"span ending before it starts", [](RelocSlot& s) { s.span_end = s.span_start - 1; },
         source, true},
        {"long statement", [](RelocSlot&) {}, {1'000'000, 1'000'000 + 0x1'0000}, true},
        {"no statement span", [](RelocSlot&) {}, {}, true},
        {"section kind", [](RelocSlot& s) { s.section_kind = SymSectionKind::External; }, source,
         true},
        {"named section", [](RelocSlot& s) { s.named_index = 0x100; }, source, true},
        {"pin flag", [](RelocSlot& s) { s.pin_eligible = 7; }, source, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RelocSlot slot = branch;
        test.change(slot);
        LayoutTape tape;
        TapeEntry entry;
        set_tape_entry_slot(tape, entry, slot, test.source);
        EXPECT_EQ(tape.wide_slots.size(), test.wide ? 1u : 0u);
        EXPECT_EQ(tape_entry_slot(tape, entry), slot);
        const TapeSourceSpan read = tape_entry_source(tape, entry);
        EXPECT_EQ(read, test.source);
        const TapeSlot& kept = tape_entry_kept_slot(tape, entry);
        EXPECT_EQ(kept.rule.get(), slot.rule.get());
        EXPECT_EQ(kept.target_kind, slot.target_kind);
        EXPECT_EQ(kept.constant, slot.constant);
        EXPECT_EQ(kept.addend, slot.addend);
        EXPECT_EQ(tape_slot_target_destination(tape, kept), slot.target_destination);
        EXPECT_EQ(kept.target_entry, slot.target_entry);
        EXPECT_EQ(kept.ceiling(), slot.ceiling);
        EXPECT_EQ(kept.floor(), slot.floor);
        EXPECT_EQ(kept.pass1_rung(), slot.pass1_rung);
        EXPECT_EQ(kept.pc_offset(), slot.pc_offset);
        EXPECT_EQ(kept.first_present(), slot.first.present != 0);

        // Changed in place, narrow or whole, the slot keeps its statement
        // span, and a whole copy is reused rather than added to.
        RelocSlot bound = slot;
        bound.target_entry = 40;
        bound.initial_rung = 3;
        replace_tape_entry_slot(tape, entry, bound);
        replace_tape_entry_slot(tape, entry, bound);
        EXPECT_EQ(tape_entry_slot(tape, entry), bound);
        EXPECT_EQ(tape_entry_source(tape, entry), test.source);
        EXPECT_EQ(tape.slots.size(), 1u);
        EXPECT_LE(tape.wide_slots.size(), 1u);

        // The same change by the slot's index, as the binder makes it; a
        // narrow record the slot no longer fits takes a whole copy, and a
        // whole copy is reused.
        RelocSlot rebound = bound;
        rebound.target_entry = 41;
        rewrite_tape_slot(tape, tape_entry_slot_index(tape, entry), rebound);
        EXPECT_EQ(tape_slot_at(tape, tape_entry_kept_slot(tape, entry)), rebound);
        EXPECT_EQ(tape_entry_source(tape, entry), test.source);
        EXPECT_EQ(tape.wide_slots.size(), test.wide ? 1u : 0u);

        // The binder's rewrite: every field it may change, each to a value
        // unlike the one before, lands without disturbing the rest.
        RelocSlot targeted = tape_slot_at(tape, tape_entry_kept_slot(tape, entry));
        targeted.constant = -0x1234'5678;
        targeted.addend = 0x7654'3210;
        targeted.target_kind = slot_target_constant;
        targeted.target_destination = 9;
        targeted.target_entry = -1;
        targeted.initial_rung = 15;
        targeted.floor = 14;
        targeted.ceiling = 13;
        targeted.absolute_target_rung = 12;
        rebind_tape_slot(tape, tape_entry_slot_index(tape, entry), targeted);
        EXPECT_EQ(tape_slot_at(tape, tape_entry_kept_slot(tape, entry)), targeted);
        EXPECT_EQ(tape_entry_source(tape, entry), test.source);
        EXPECT_EQ(tape.wide_slots.size(), test.wide ? 1u : 0u);
        rebind_tape_slot(tape, tape_entry_slot_index(tape, entry), rebound);
        EXPECT_EQ(tape_slot_at(tape, tape_entry_kept_slot(tape, entry)), rebound);
        rebound.second = {1, 4, 2};
        rewrite_tape_slot(tape, tape_entry_slot_index(tape, entry), rebound);
        rewrite_tape_slot(tape, tape_entry_slot_index(tape, entry), rebound);
        EXPECT_EQ(tape_entry_slot(tape, entry), rebound);
        EXPECT_EQ(tape_entry_source(tape, entry), test.source);
        EXPECT_EQ(tape.slots.size(), 1u);
        EXPECT_EQ(tape.wide_slots.size(), 1u);
        if (!test.wide) {
            bound.divisor = 4;
            replace_tape_entry_slot(tape, entry, bound);
            EXPECT_EQ(tape_entry_slot(tape, entry), bound);
            EXPECT_EQ(tape_entry_source(tape, entry), test.source);
        }
    }
}

// The binder's rewrite to a target destination past the narrow record's
// byte keeps the slot whole, and the relaxer reads the destination from
// there; the wide record stays wide when bound back.
TEST(LayoutTapeTest, BindingPastTheNarrowDestinationKeepsTheSlotWhole) {
    RelocSlot branch;
    branch.rule = &sizing_rule(SizingRuleId::Branch68000);
    branch.target_kind = slot_target_constant;
    branch.span_start = 104;
    branch.span_end = 109;
    branch.first = {1, 20, 3};
    branch.pc_offset = 2;
    const TapeSourceSpan source{100, 110};
    LayoutTape tape;
    TapeEntry entry;
    set_tape_entry_slot(tape, entry, branch, source);
    ASSERT_TRUE(tape.wide_slots.empty());

    struct Case {
        std::uint32_t destination;
        std::size_t wide_slots;
    };
    const Case cases[] = {{255, 0}, {256, 1}, {7, 1}, {0x1FFF'FFFF, 1}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.destination);
        RelocSlot bound = tape_slot_at(tape, tape_entry_kept_slot(tape, entry));
        bound.target_kind = slot_target_position;
        bound.target_destination = test.destination;
        bound.target_entry = -1;
        bound.addend = 6;
        rebind_tape_slot(tape, tape_entry_slot_index(tape, entry), bound);
        EXPECT_EQ(tape_entry_slot(tape, entry), bound);
        EXPECT_EQ(tape_slot_target_destination(tape, tape_entry_kept_slot(tape, entry)),
                  test.destination);
        EXPECT_EQ(tape_entry_source(tape, entry), source);
        EXPECT_EQ(tape.wide_slots.size(), test.wide_slots);
    }
}

TEST(LayoutTapeTest, StatementClasses) {
    struct ClassCase {
        StatementKind kind;
        std::uint8_t tape_class;
    };
    const ClassCase cases[] = {
        {StatementKind::Instruction, 0},      {StatementKind::SuppressedInstruction, 0},
        {StatementKind::DataConstants, 0},    {StatementKind::CommandLineSpace, 1},
        {StatementKind::Even, 1},             {StatementKind::CounterEven, 1},
        {StatementKind::IncludeBinary, 1},    {StatementKind::CommonSymbol, 1},
        {StatementKind::Fill, 1},             {StatementKind::NamedSection, 2},
        {StatementKind::OffsetSection, 2},    {StatementKind::PushSection, 2},
        {StatementKind::MacroCall, 2},
    };
    for (const ClassCase& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.kind));
        EXPECT_EQ(tape_statement_class(static_cast<std::uint8_t>(test.kind)), test.tape_class);
    }
}

} // namespace
} // namespace asm_core
