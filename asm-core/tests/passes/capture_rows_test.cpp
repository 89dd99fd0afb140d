// Cycle rows of the final pass: the statements come from a parsed source and
// the bytes each one "emits" are written into the sections by the test, so
// the rows are checked without the encoders.

#include "asm-core/src/passes/capture_rows.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/tests/support/statement_test_support.hpp"

namespace asm_core {
namespace {

using m68k::CpuKind;

// The tests pass a statement of source to the capture together with state, so the two are kept in
// one object and live equally long.
struct CaptureRun {
    std::unique_ptr<testing_support::ParsedSource> source;
    PassState state;
};

// Parses the text and builds a fresh pass state for it. No statement is run and no capture is
// begun here, so a test that wants rows must call begin_cycle_capture itself.
std::unique_ptr<CaptureRun> capture_run(std::string text, CpuKind cpu = CpuKind::M68000) {
    auto run = std::make_unique<CaptureRun>();
    run->source = testing_support::parse_source(std::move(text));
    AssembleOptions options;
    options.cpu = cpu;
    options.build_date = 0;
    options.build_time = 0;
    run->state = new_pass_state(run->source->statements(), run->source->text, "t.s",
                                resolve_build_timestamp(options));
    return run;
}

// Makes a built-in section current, as a section directive does.
void select_builtin_for_capture(PassState& state, BuiltinSection selector) {
    // The named section is cleared as well as the built-in one set, so that no named section stays
    // current beside it.
    state.model.sections.current_named.reset();
    state.model.sections.current_builtin = selector;
}

// Runs statement `index` as if it had emitted `words` into the current section.
bool emit_and_capture(CaptureRun& run, std::size_t index, std::vector<std::uint16_t> words) {
    // The snapshot has to come before the words are emitted: the row covers what was added since
    // start, and a later snapshot would leave it without bytes.
    const PositionSnapshot start = snapshot_position(run.state.model.sections);
    for (std::uint16_t word : words)
        emit_word(run.state.model.sections, word);
    // The result tells whether a row was added, which is false when no capture has been begun.
    return capture_cycle_row(run.state, run.source->statements()[index], start);
}

TEST(CaptureCycleRow, PairingSavingIsSubtractedPerCpuAndBrokenByData) {
    auto run = capture_run(" lsl.w #2,d0\n move.w 2(a0,d1.w),d2\n dc.w 0\n move.w 2(a0,d1.w),d2\n");
    // Each row's cycles follow the order of this list, so the 68000 figure comes first and the
    // 68020 figure second.
    begin_cycle_capture(run->state, {CpuKind::M68000, CpuKind::M68020});
    EXPECT_TRUE(emit_and_capture(*run, 0, {0xE548}));
    EXPECT_TRUE(emit_and_capture(*run, 1, {0x3430, 0x1002}));
    // The data word gets a row with bytes but no cycles, and it separates the second move from the
    // shift, so that move gets no pairing saving.
    EXPECT_TRUE(emit_and_capture(*run, 2, {0x0000}));
    EXPECT_TRUE(emit_and_capture(*run, 3, {0x3430, 0x1002}));

    const std::optional<TakenCycleCapture> taken = take_cycle_capture(run->state);
    ASSERT_TRUE(taken.has_value());
    // Taking the capture also removes it from the state, which is why the second take at the end
    // yields nothing.
    EXPECT_FALSE(run->state.captures.cycle_capture.has_value());
    const std::vector<CycleRow>& rows = taken->rows;
    ASSERT_EQ(rows.size(), 4U);
    // On the 68000 a word shift by a constant costs 6 + 2n cycles, here 6 + 2 * 2 = 10.
    EXPECT_EQ(rows[0].cycles, (std::vector<std::uint32_t>{10, 4}));
    EXPECT_EQ(rows[0].pair_saving, 0U);
    // 14 on the 68000 less the saving of 4; no pairing on the 68020.
    EXPECT_EQ(rows[1].cycles, (std::vector<std::uint32_t>{10, 9}));
    // The saving is recorded on the second instruction of the pair, the move, while the shift's
    // own row keeps 0.
    EXPECT_EQ(rows[1].pair_saving, 4U);
    EXPECT_EQ(rows[1].address, 2U);
    EXPECT_EQ(rows[1].bytes, (std::vector<std::uint8_t>{0x34, 0x30, 0x10, 0x02}));
    EXPECT_EQ(rows[1].section_name, "text");
    EXPECT_EQ(rows[1].span_start, run->source->statements()[1].start);
    EXPECT_TRUE(rows[2].cycles.empty());
    EXPECT_EQ(rows[2].bytes, (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(rows[3].pair_saving, 0U);
    EXPECT_EQ(rows[3].cycles, (std::vector<std::uint32_t>{14, 9}));
    EXPECT_EQ(take_cycle_capture(run->state), std::nullopt);
}

TEST(CaptureCycleRow, DataWordsBssAndSectionSwitches) {
    auto run = capture_run(" nop\n nop\n data\n nop\n");
    // The section_directive check on the third row relies on this statement being parsed as a
    // section switch.
    ASSERT_EQ(run->source->statements()[2].kind(), StatementKind::SectionSwitch);
    begin_cycle_capture(run->state, {});
    // An F-line word is no 68000 instruction: bytes but no cycles.
    EXPECT_TRUE(emit_and_capture(*run, 0, {0xFFFF}));
    // Relocated: a relocation inside the instruction's bytes.
    {
        // Written out instead of using emit_and_capture, because the relocation must be in place
        // after the bytes are emitted but before the row is captured.
        const PositionSnapshot start = snapshot_position(run->state.model.sections);
        emit_word(run->state.model.sections, 0x4EB9);
        emit_long(run->state.model.sections, 0);
        SectionReloc reloc;
        reloc.symbol = "f";
        // The first statement filled bytes 0 and 1 and the opcode 2 and 3, so the long operand
        // starts at offset 4.
        reloc.offset = 4;
        push_section_reloc(run->state.model.sections, std::move(reloc));
        EXPECT_TRUE(capture_cycle_row(run->state, run->source->statements()[1], start));
    }
    {
        // The snapshot is taken in the old section and the row captured in the new one. The row is
        // expected to name the new section, data, and to hold no bytes.
        const PositionSnapshot start = snapshot_position(run->state.model.sections);
        select_builtin_for_capture(run->state, BuiltinSection::Data);
        EXPECT_TRUE(capture_cycle_row(run->state, run->source->statements()[2], start));
    }
    // Emitting into bss still adds a row, but one with neither bytes nor cycles.
    select_builtin_for_capture(run->state, BuiltinSection::Bss);
    EXPECT_TRUE(emit_and_capture(*run, 3, {0x4E71}));
    const TakenCycleCapture taken = *take_cycle_capture(run->state);
    EXPECT_EQ(taken.cpus, std::vector<CpuKind>{CpuKind::M68000});
    ASSERT_EQ(taken.rows.size(), 4U);
    EXPECT_EQ(taken.rows[0].bytes, (std::vector<std::uint8_t>{0xFF, 0xFF}));
    EXPECT_TRUE(taken.rows[0].cycles.empty());
    EXPECT_TRUE(taken.rows[1].relocated);
    // The cost comes from the emitted bytes, not the source text: the statement reads nop, yet the
    // row shows the 20 cycles of a jsr to an absolute long address.
    EXPECT_EQ(taken.rows[1].cycles, std::vector<std::uint32_t>{20});
    EXPECT_TRUE(taken.rows[2].bytes.empty());
    EXPECT_TRUE(taken.rows[2].section_directive);
    EXPECT_EQ(taken.rows[2].section_name, "data");
    EXPECT_TRUE(taken.rows[3].bytes.empty());
    EXPECT_TRUE(taken.rows[3].cycles.empty());
    EXPECT_EQ(taken.rows[3].section_name, "bss");
}

TEST(CaptureCycleRow, EmptyCpuListCostsTheTarget) {
    auto run = capture_run(" nop\n", CpuKind::ColdFire);
    begin_cycle_capture(run->state, {});
    // The empty list is already replaced by the target CPU when the capture begins, not when it is
    // taken.
    EXPECT_EQ(run->state.captures.cycle_capture->cpus, std::vector<CpuKind>{CpuKind::ColdFire});
    // Without a capture no row is added.
    auto bare = capture_run(" nop\n");
    EXPECT_FALSE(emit_and_capture(*bare, 0, {0x4E71}));
}

TEST(InstructionCycleNote, TextAndDataButNotBss) {
    auto run = capture_run(" nop\n");
    emit_word(run->state.model.sections, 0x4E75);
    // The emitted word is an rts, 16 cycles on the 68000, although the parsed statement is a nop.
    EXPECT_EQ(instruction_cycle_note(run->state, 0, 0), 16U);
    EXPECT_EQ(instruction_cycle_note(run->state, 2, 2), std::nullopt);  // nothing emitted
    select_builtin_for_capture(run->state, BuiltinSection::Bss);
    emit_word(run->state.model.sections, 0x4E75);
    // The same word that gave 16 in the text section gives no note in bss.
    EXPECT_EQ(instruction_cycle_note(run->state, 0, 0), std::nullopt);
}

}  // namespace
}  // namespace asm_core

namespace asm_core {
namespace {

// Pass 2 on the statement path records a row per top-level statement.
TEST(CaptureCycleRow, StatementPathRecordsTopLevelRows) {
    auto run = capture_run("\tmoveq\t#1,d0\nmain:\n\tlsl.w\t#2,d0\n\tmove.w\t2(a0,d1.w),d2\n\trts\n");
    Diagnostics sink = default_diagnostics();
    run_statement_pass(run->state, false, sink);
    run->state.model.global_scope.clear(); // as the driver's reset before pass 2
    // Begun only after the first pass, so the five rows come from the second pass alone, one for
    // each statement including the label.
    begin_cycle_capture(run->state, {});
    run_statement_pass(run->state, true, sink);
    // The message is only evaluated when the assertion fails, so front() is never called on an
    // empty list. Both passes share the sink, so a diagnostic from either one stops the test here.
    ASSERT_TRUE(sink.records.empty()) << sink.records.front().message;
    const TakenCycleCapture taken = *take_cycle_capture(run->state);
    ASSERT_EQ(taken.rows.size(), 5U);
    EXPECT_EQ(taken.rows[0].cycles, std::vector<std::uint32_t>{4});
    // The moveq stands before main, so its scope must be empty; a scope left over from the first
    // pass would show up here.
    EXPECT_EQ(taken.rows[0].scope, "");
    EXPECT_TRUE(taken.rows[1].bytes.empty());
    EXPECT_EQ(taken.rows[2].scope, "main");
    EXPECT_EQ(taken.rows[3].cycles, std::vector<std::uint32_t>{10});
    EXPECT_EQ(taken.rows[3].pair_saving, 4U);
    EXPECT_EQ(taken.rows[4].cycles, std::vector<std::uint32_t>{16});
    // The moveq and the shift take 2 bytes each and the indexed move 4, which puts the rts at 8;
    // the label takes none.
    EXPECT_EQ(taken.rows[4].address, 8U);
}

}  // namespace
}  // namespace asm_core
