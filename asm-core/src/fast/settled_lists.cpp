#include "asm-core/src/fast/settled_lists.hpp"

#include <memory>

#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/model/operand.hpp"
#include "asm-core/src/passes/directive_helpers.hpp"
#include "asm-core/src/passes/execution_control.hpp"
#include "asm-core/src/passes/instruction_processor.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/util/shortcuts.hpp"

namespace asm_core {

namespace {

// A run keeps at most this many bytes: expansions are lines of code, and a
// longer one is left to its statements.
constexpr std::size_t settled_list_byte_limit = 1024;

// The text section is current, outside an OFFSET block, and takes bytes
// plainly: nothing pending, not overflowed.
bool text_takes_bytes(const SectionState& sections) {
    const Section& text = sections.text;
    return !sections.current_named && sections.current_builtin == BuiltinSection::Text &&
           !sections.offset_block && !text.overflowed && text.pending == 0;
}

// The alignment before code does nothing but set the section flags the
// bytes set anyway: the location is even with word alignment, or the
// dialect aligns nothing.
bool alignment_is_flags_only(const PassState& state) {
    if (state.settings.options.even_before_code != 1) {
        return true;
    }
    const Section& text = state.model.sections.text;
    return section_pc(text) % 2 == 0 && text.alignment >= 2;
}

// What the state must hold for any statement of a list to make bytes and
// nothing else per statement.
bool pass_allows_settled_lists(const PassState& state) {
    return !state.settings.options.timing_hook && state.settings.dialect != Dialect::Alcyon &&
           !state.captures.frontier_capture && !state.progress.recording &&
           !state.captures.cycle_capture && state.settings.options.cpu != m68k::CpuKind::ColdFire &&
           state.model.register_equates.empty() && state.inputs.equr_names.empty() &&
           state.settings.opsyn_aliases.empty() && !execution_halted(state) &&
           !state.control.mexit_pending && !state.control.pending_goto &&
           text_takes_bytes(state.model.sections) && alignment_is_flags_only(state);
}

std::uint64_t& statement_counter(PassState& state) {
    return state.progress.frames.empty() ? state.progress.top_ordinal
                                         : state.progress.frames.back().counter;
}

std::uint64_t statement_counter(const PassState& state) {
    return state.progress.frames.empty() ? state.progress.top_ordinal
                                         : state.progress.frames.back().counter;
}

std::uint64_t nesting_steps(const PassState& state) {
    return state.progress.frames.size() / frames_per_step;
}

// Pass 1: an instruction statement here records its bytes as a plain
// entry on the tape and nothing else: no end target, pending alignment or
// captured item is waiting for it, and no reservation waits for the entry
// it would start.
bool tape_takes_plain_entries(const PassState& state) {
    const SectionState& sections = state.model.sections;
    return !sections.org_target && sections.capture_state == 0 &&
           state.layout.pending_tape_alignment.present == 0 &&
           (state.layout.reserve_records.empty() ||
            state.layout.reserve_records.back().tape_entry != state.layout.tape.entries.size());
}

// Pass 1: whether the watched run left on the tape and among the
// decisions what one plain entry of its `count` bytes leaves: the last
// entry extended by them, or one new entry of them alone, in the text
// section's destination.
bool tape_holds_plain_run(const PassState& state, const SettledListWatch& watch,
                          std::size_t count) {
    const LayoutTape& tape = state.layout.tape;
    if (count == 0 || tape.slots.size() != watch.slots || tape.requests.size() != watch.requests ||
        tape.destinations.size() != watch.destinations || tape.labels.size() != watch.labels ||
        tape.equates.size() != watch.equates ||
        tape.section_switches.size() != watch.section_switches ||
        tape.resized.size() != watch.resized || tape.boundary != watch.boundary ||
        state.layout.pass1_decisions.size() != watch.decisions ||
        !tape_takes_plain_entries(state)) {
        return false;
    }
    const auto same_entry = [](const TapeEntry& a, const TapeEntry& b, std::size_t grown) {
        return a.location == b.location &&
               static_cast<std::size_t>(a.size) == static_cast<std::size_t>(b.size) + grown &&
               a.destination == b.destination && a.statement_class == b.statement_class &&
               a.has_request == b.has_request && a.side == b.side;
    };
    if (tape.entries.size() == watch.entries) {
        return watch.last_entry && watch.last_entry->size > 0 &&
               same_entry(tape.entries.back(), *watch.last_entry, count);
    }
    if (tape.entries.size() != watch.entries + 1 ||
        (watch.last_entry && !same_entry(tape.entries[watch.entries - 1], *watch.last_entry, 0))) {
        return false;
    }
    const TapeEntry& added = tape.entries.back();
    const TapeDestination& destination = tape.destinations[added.destination];
    return added.statement_class == tape_class_instruction && added.has_request == 0 &&
           added.side == tape_no_slot &&
           static_cast<std::uint32_t>(added.location) == watch.location &&
           static_cast<std::size_t>(added.size) == count &&
           destination.section_kind == SymSectionKind::Text;
}

bool same_settled_number(const Expr& a, const Expr& b) {
    return a.kind() == ExprKind::Int && b.kind() == ExprKind::Int && a.int_value() == b.int_value();
}

template <typename Payload>
bool same_register(const Operand& a, const Operand& b) {
    return operand_payload<Payload>(a)->reg == operand_payload<Payload>(b)->reg;
}

// Whether two operands are the same settled operand: the same kind, base
// register, written size and register, list or number. Numbers count only
// when written as one literal; other kinds count as different.
bool same_settled_operand(const Operand& a, const Operand& b) {
    if (a.kind() != b.kind() || a.base_reg != b.base_reg || a.written_size != b.written_size) {
        return false;
    }
    switch (a.kind()) {
    case OperandKind::DataRegister: return same_register<DataRegisterOperand>(a, b);
    case OperandKind::AddressRegister: return same_register<AddressRegisterOperand>(a, b);
    case OperandKind::StackPointer: return true;
    case OperandKind::Indirect: return same_register<IndirectOperand>(a, b);
    case OperandKind::PostIncrement: return same_register<PostIncrementOperand>(a, b);
    case OperandKind::PreDecrement: return same_register<PreDecrementOperand>(a, b);
    case OperandKind::RegisterList:
        return operand_payload<RegisterListOperand>(a)->mask ==
               operand_payload<RegisterListOperand>(b)->mask;
    case OperandKind::Displacement:
        return same_settled_number(operand_payload<DisplacementOperand>(a)->disp,
                                   operand_payload<DisplacementOperand>(b)->disp);
    case OperandKind::Immediate:
        return same_settled_number(operand_payload<ImmediateOperand>(a)->value,
                                   operand_payload<ImmediateOperand>(b)->value);
    default: return false;
    }
}

// Whether two operands lie at the same place in their statements, which
// start at `kept_start` and `later_start`; an operand without a span of its
// own matches only another without one.
bool same_relative_span(const Operand& kept, std::uint32_t kept_start, const Operand& later,
                        std::uint32_t later_start) {
    const bool kept_spanless = kept.span.start == 0 && kept.span.end == 0;
    const bool later_spanless = later.span.start == 0 && later.span.end == 0;
    if (kept_spanless || later_spanless) {
        return kept_spanless && later_spanless;
    }
    return kept.span.start >= kept_start && later.span.start >= later_start &&
           kept.span.start - kept_start == later.span.start - later_start &&
           kept.span.end - kept.span.start == later.span.end - later.span.start;
}

// Whether `later`, a statement of the source text, is the labelless
// instruction `kept` is, written the same: the same text (so the same
// steps), word, size and settled operands at the same places. The text
// alone would not do: a setting between the two may read the same digits
// as another number.
//
// The same operands at the same places of the same text also answer the
// question of a second parse alike wherever a replay can follow: at the top
// level, with no register alias, under the dialect of the watched run, that
// answer reads only each operand's kind, registers and text, and the kept
// statement's answer was no when its run was watched.
bool same_settled_statement(std::string_view text, const Statement& kept, const Statement& later) {
    const auto* first = body_payload<InstructionBody>(kept.body);
    const auto* second = body_payload<InstructionBody>(later.body);
    if (first == nullptr || second == nullptr || later.head().present() ||
        !later.labels().empty() || kept.start > kept.end || later.start > later.end ||
        kept.end > text.size() || later.end > text.size() ||
        kept.end - kept.start != later.end - later.start ||
        std::string_view(first->mnemonic) != std::string_view(second->mnemonic) ||
        first->size() != second->size() || first->target_follows() != second->target_follows() ||
        first->operands.size() != second->operands.size() ||
        text.substr(kept.start, kept.end - kept.start) !=
            text.substr(later.start, later.end - later.start)) {
        return false;
    }
    for (std::size_t index = 0; index < first->operands.size(); ++index) {
        const Operand& a = first->operands[index];
        const Operand& b = second->operands[index];
        if (!same_settled_operand(a, b) || !same_relative_span(a, kept.start, b, later.start)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool runs_at_top_level(const PassState& state, const Statement& statement) {
    const Statement* first = state.inputs.statements.data();
    return state.progress.expansion_depth == 0 && first != nullptr && &statement >= first &&
           &statement < first + state.inputs.statements.size() &&
           state.progress.current_text.data() == state.inputs.source_text.data() &&
           state.progress.current_text.size() == state.inputs.source_text.size();
}

const SettledListRun* find_settled_repeat_body(PassState& state, const Statement& repeat,
                                               std::span<const Statement> body) {
    const SettledRepeatBody* kept = state.control.settled_repeat.get();
    if (kept == nullptr || kept->body.size() != body.size() || !runs_at_top_level(state, repeat) ||
        !runs_at_top_level(state, *kept->repeat)) {
        return nullptr;
    }
    // A run found is replayed only where the replay's conditions hold, and
    // there each statement needs no second parse as its kept one did not
    // (see same_settled_statement).
    for (std::size_t index = 0; index < body.size(); ++index) {
        if (!same_settled_statement(state.inputs.source_text, kept->body[index], body[index])) {
            return nullptr;
        }
    }
    return &kept->run;
}

void keep_settled_repeat_body(PassState& state, const Statement& repeat,
                              std::span<const Statement> body, const SettledListRun& run) {
    std::shared_ptr<SettledRepeatBody>& slot = state.control.settled_repeat;
    if (!slot) {
        slot = std::make_shared<SettledRepeatBody>();
    }
    slot->repeat = &repeat;
    slot->body = body;
    slot->run = run;
}

bool settled_lists_allowed(const PassState& state, bool pass2, const Diagnostics& sink) {
    return shortcut_enabled(Shortcut::Settled) && pass_allows_settled_lists(state) &&
           (pass2 || tape_takes_plain_entries(state)) && sink.suppressed_count == 0 &&
           sink.overflow_count == 0 && sink.keys.empty();
}

namespace {

// The fields of a labelless instruction statement that runs as an encoded
// line as far as its word tells (no macro of its name, no alignment or
// directive word); null for any other statement.
const InstructionBody* settled_word(PassState& state, const Statement& statement) {
    const auto* fields = body_payload<InstructionBody>(statement.body);
    if (fields == nullptr || statement.head().present() || !statement.labels().empty()) {
        return nullptr;
    }
    // Seven letters: the long-slot words align before themselves.
    const std::string_view word = fields->mnemonic;
    if (word.size() == 7 || match_special_directive_word(word) || is_vsync_word(word) ||
        find_macro(state.model.macros, word)) {
        return nullptr;
    }
    return fields;
}

}  // namespace

bool settled_list_words(PassState& state, std::span<const Statement> statements) {
    return !statements.empty() && std::ranges::all_of(statements, [&](const Statement& statement) {
        return settled_word(state, statement) != nullptr;
    });
}

bool settled_list_shape(PassState& state, std::span<const Statement> statements) {
    return !statements.empty() && std::ranges::all_of(statements, [&](const Statement& statement) {
        const InstructionBody* fields = settled_word(state, statement);
        if (fields == nullptr) {
            return false;
        }
        const InstructionLine line = instruction_line_of(*fields, statement);
        return has_settled_operands(line) && !instruction_needs_reparse(state, line);
    });
}

SettledListWatch watch_settled_list(const PassState& state, bool pass2, const Diagnostics& sink) {
    SettledListWatch watch;
    watch.sections = mark_sections(state.model.sections);
    watch.records = sink.records.size();
    watch.suppressed = sink.suppressed_count;
    watch.overflow = sink.overflow_count;
    watch.steps = state.control.execution_steps;
    watch.executed = state.control.executed_statements;
    watch.counter = statement_counter(state);
    if (!pass2) {
        const LayoutTape& tape = state.layout.tape;
        watch.entries = tape.entries.size();
        if (!tape.entries.empty()) {
            watch.last_entry = tape.entries.back();
        }
        watch.slots = tape.slots.size();
        watch.requests = tape.requests.size();
        watch.destinations = tape.destinations.size();
        watch.labels = tape.labels.size();
        watch.equates = tape.equates.size();
        watch.section_switches = tape.section_switches.size();
        watch.resized = tape.resized.size();
        watch.decisions = state.layout.pass1_decisions.size();
        watch.boundary = tape.boundary;
        watch.location = current_location(state.model.sections);
        watch.final_lines = settled_of(state).final_expanded_lines;
    }
    return watch;
}

std::optional<std::size_t> settled_list_bytes(PassState& state, const SettledListWatch& watch,
                                              std::span<const Statement> statements, bool pass2,
                                              const Diagnostics& sink) {
    const SectionState& sections = state.model.sections;
    const Section& text = sections.text;
    if (sink.records.size() != watch.records || sink.suppressed_count != watch.suppressed ||
        sink.overflow_count != watch.overflow || execution_halted(state) ||
        state.control.mexit_pending || state.control.pending_goto ||
        !text_takes_bytes(sections) || text.bytes.size() < watch.sections.bytes ||
        text.relocs.size() != watch.sections.relocs ||
        text.counted_relocs != watch.sections.counted_relocs ||
        text.reserved.size() != watch.sections.reserved ||
        text.extra_offsets.size() != watch.sections.extra_offsets ||
        text.long_offsets.size() != watch.sections.long_offsets ||
        sections.raw_reloc_offsets.size() != watch.sections.raw_reloc_offsets ||
        sections.name_arena.size() != watch.sections.name_arena ||
        text.alignment != watch.sections.alignment) {
        return std::nullopt;
    }
    const std::size_t count = text.bytes.size() - watch.sections.bytes;
    // Each statement ran once, one after another, and charged what the
    // replay will charge for it.
    std::uint64_t steps = 0;
    for (const Statement& statement : statements) {
        steps += statement_cost(statement.start, statement.end);
    }
    const std::uint64_t n = statements.size();
    if (count % 2 != 0 || count > settled_list_byte_limit ||
        state.control.executed_statements - watch.executed != n ||
        state.control.execution_steps - watch.steps != steps + n * nesting_steps(state) ||
        statement_counter(state) - watch.counter != n ||
        (!pass2 && !tape_holds_plain_run(state, watch, count))) {
        return std::nullopt;
    }
    return count;
}

bool settled_list_final(PassState& state, const SettledListWatch& watch, std::size_t statements,
                        bool pass2) {
    if (!pass2 && settled_of(state).final_expanded_lines - watch.final_lines != statements) {
        return false;
    }
    ++state.control.settled_lists_run;
    state.control.last_settled_list = static_cast<std::uint32_t>(statements);
    return true;
}

std::optional<SettledListRun> settled_list_result(PassState& state,
                                                  const SettledListWatch& watch,
                                                  std::span<const Statement> statements,
                                                  bool pass2, const Diagnostics& sink) {
    const std::optional<std::size_t> count =
        settled_list_bytes(state, watch, statements, pass2, sink);
    if (!count) {
        return std::nullopt;
    }
    const Section& text = state.model.sections.text;
    SettledListRun run;
    run.bytes.assign(text.bytes.end() - static_cast<std::ptrdiff_t>(*count), text.bytes.end());
    // The statements' own steps, as settled_list_bytes found them charged.
    run.statements = static_cast<std::uint32_t>(statements.size());
    run.steps =
        state.control.execution_steps - watch.steps - run.statements * nesting_steps(state);
    run.settings = {0, state.settings.options, state.settings.eval_flags, state.settings.dialect};
    run.levels = sink.levels;
    run.macro_names = macro_name_snapshot(state.model.macros);
    run.pass2 = pass2;
    run.final_form = settled_list_final(state, watch, statements.size(), pass2);
    return run;
}

bool replay_settled_list(PassState& state, const SettledListRun& run, bool pass2,
                         const Diagnostics& sink, ReplayKnown known) {
    // A replay changes none of what it tests but the location, which its
    // even byte count keeps even, and the room and steps tested below.
    if (run.pass2 != pass2 ||
        (known != ReplayKnown::JustReplayed &&
         (!settled_lists_allowed(state, pass2, sink) || !(sink.levels == run.levels) ||
          current_macro_names(state.model.macros) != run.macro_names ||
          !settings_hold(state, run.settings))) ||
        !section_fits(state.model.sections.text, run.bytes.size())) {
        return false;
    }
    // The steps are charged at once where each statement's charge would
    // have fitted; nearer the limit the statements run and report.
    ExecutionControl& control = state.control;
    const std::uint64_t steps = run.steps + run.statements * nesting_steps(state);
    const std::uint64_t allowance = base_execution_steps + control.source_steps;
    if (control.statement_budget_exceeded || control.execution_steps > allowance ||
        steps > allowance - control.execution_steps) {
        return false;
    }
    control.execution_steps += steps;
    control.executed_statements += run.statements;
    if (run.final_form) {
        ++control.settled_lists_run;
        control.last_settled_list = run.statements;
    }
    statement_counter(state) += run.statements;
    // What the alignment before each statement sets; the bytes set it too.
    if (state.settings.options.even_before_code == 1) {
        state.model.sections.section_touched = true;
        state.model.sections.section_advanced = true;
    }
    if (pass2) {
        emit_word_run(state.model.sections, run.bytes);
        state.layout.pending_tape_alignment.present = 0;
        return true;
    }
    // As one statement one level down whose body appended all the bytes.
    LayoutTape& tape = state.layout.tape;
    ++tape.depth;
    begin_tape_statement(tape, state.model.sections);
    emit_word_run(state.model.sections, run.bytes);
    record_statement_body(tape, state.model.sections, tape_class_instruction, 0, 0, false, {});
    --tape.depth;
    return true;
}

}  // namespace asm_core
