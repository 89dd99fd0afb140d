#include "asm-core/src/passes/statement_executor.hpp"

#include <cassert>
#include <utility>

#include <fmt/format.h>

#include "asm-core/src/model/file_size_queries.hpp"
#include "asm-core/src/passes/capture_rows.hpp"
#include "asm-core/src/passes/directive_dispatch.hpp"
#include "asm-core/src/passes/directive_helpers.hpp"
#include "asm-core/src/passes/file_size_prefetch.hpp"
#include "asm-core/src/passes/frontier_capture.hpp"
#include "asm-core/src/passes/instruction_processor.hpp"
#include "asm-core/src/passes/line_reparse.hpp"
#include "asm-core/src/passes/opsyn_reparse.hpp"
#include "asm-core/src/passes/pass_shortcuts.hpp"
#include "asm-core/src/passes/section_directives.hpp"
#include "asm-core/src/passes/statement_names.hpp"
#include "asm-core/src/source/dialect_profile.hpp"

namespace asm_core {

namespace {

constexpr std::uint32_t section_limit_mib = 256;

const InstructionFields* instruction_fields(const Statement& statement) {
    if (const auto* instruction = body_payload<InstructionBody>(statement.body)) {
        return instruction;
    }
    return body_payload<SuppressedInstructionBody>(statement.body);
}

bool is_align_word(std::string_view mnemonic) {
    return mnemonic.size() == 5 && equal_ignoring_ascii_case(mnemonic, "align");
}

bool is_long_reservation_word(std::string_view mnemonic) {
    return mnemonic.size() == 7 && (equal_ignoring_ascii_case(mnemonic, "txtlong") ||
                                    equal_ignoring_ascii_case(mnemonic, "datlong") ||
                                    equal_ignoring_ascii_case(mnemonic, "bsslong"));
}

// Whether the mnemonic stands for a user macro rather than an instruction.
// The instruction processor replaces an OPSYN synonym before it tries the
// encoders or a macro, so the word the synonyms lead to decides.
bool names_shadowing_macro(PassState& state, const InstructionFields& instruction) {
    // Most sources have no synonym: the chain is not walked then.
    if (state.settings.opsyn_aliases.empty()) {
        return find_macro(state.model.macros, instruction.mnemonic) &&
               !is_encodable_mnemonic(state, instruction);
    }
    if (auto resolved = resolve_opsyn_chain(state.settings.opsyn_aliases, instruction.mnemonic)) {
        InstructionFields word;
        word.mnemonic = resolved->mnemonic;
        word.set_size(instruction.size() ? instruction.size() : resolved->size);
        return find_macro(state.model.macros, word.mnemonic) && !is_encodable_mnemonic(state, word);
    }
    return find_macro(state.model.macros, instruction.mnemonic) &&
           !is_encodable_mnemonic(state, instruction);
}

// The same answer kept for the rest of one statement's run: a macro name
// costs a trial encoding, and the frame test and the prologue both ask.
bool names_shadowing_macro(PassState& state, const InstructionFields& instruction,
                           std::optional<bool>& answer) {
    if (!answer) {
        // Without synonyms the word stands as written: asked here, the
        // common case needs no frame for the synonym walk.
        answer = state.settings.opsyn_aliases.empty()
                     ? find_macro(state.model.macros, instruction.mnemonic) &&
                           !is_encodable_mnemonic(state, instruction)
                     : names_shadowing_macro(state, instruction);
    }
    return *answer;
}

// Whether the statement opens an expansion frame.
bool opens_frame(PassState& state, const Statement& statement, std::optional<bool>& shadowing) {
    switch (statement.kind()) {
    case StatementKind::Include:
    case StatementKind::MacroExpansion:
    case StatementKind::Repeat:
    case StatementKind::RepeatUntil:
    case StatementKind::While:
    case StatementKind::Irp:
    case StatementKind::Irpc:
    case StatementKind::Conditional: return true;
    case StatementKind::Align: return find_macro(state.model.macros, "ALIGN");
    case StatementKind::UserError: {
        const auto* body = body_payload<UserErrorBody>(statement.body);
        return body != nullptr && body->dotted == 0 &&
               (find_macro(state.model.macros, "fail") || find_macro(state.model.macros, "error"));
    }
    case StatementKind::Instruction:
    case StatementKind::SuppressedInstruction:
        return names_shadowing_macro(state, *instruction_fields(statement), shadowing);
    case StatementKind::MacroCall: return is_macro_call_candidate(state, statement);
    default: return false;
    }
}

std::uint64_t next_ordinal(PassState& state) {
    std::uint64_t& counter = state.progress.frames.empty() ? state.progress.top_ordinal
                                                           : state.progress.frames.back().counter;
    return counter++;
}

// The even alignment before code where nothing is left of it but the flags
// it sets: no alignment in this dialect or an OFFSET block, or a section
// that is even and word-aligned already, with no decision to record. Most
// instructions; the others go to even_align_before_code, which gives the
// same answer for these.
inline bool already_even_before_code(PassState& state) {
    SectionState& sections = state.model.sections;
    if (state.settings.options.even_before_code != 1 || sections.offset_block) {
        return true;
    }
    const Section& section = current_section(sections);
    if (state.progress.recording || (section.base + section_pc(section)) % 2 != 0 ||
        section.alignment < 2) {
        return false;
    }
    sections.section_touched = true;
    sections.section_advanced = true;
    return true;
}

// Whether the statement is a DC, DCB or DS of words or longer (unsized
// ones are words) that the dialect brings to an even location first: its
// label then takes the even address, and the word is one the 68000 reads.
bool aligns_before_data(const PassState& state, const Statement& statement) {
    OptionalSize size;
    switch (statement.kind()) {
    case StatementKind::DataConstants:
        size = body_payload<DataConstantsBody>(statement.body)->size;
        break;
    case StatementKind::DataBlock: size = body_payload<DataBlockBody>(statement.body)->size; break;
    case StatementKind::ReserveSpace:
        size = body_payload<ReserveSpaceBody>(statement.body)->size;
        break;
    default: return false;
    }
    return size != m68k::OpSize::Byte && !state.model.sections.offset_block &&
           dialect_statement_profile(state.settings.dialect).word_data_aligned;
}

// The file sizes the statement asks for, the even alignment before code
// (and before word data where the dialect aligns it), then ORG.
void run_prologue(PassState& state, const Statement& statement, bool pass2, Diagnostics& sink,
                  std::optional<bool>& shadowing) {
    // Only a source that asks for a file's size by name has sizes to fetch.
    if (state.control.files != nullptr && file_size_name_queries_built()) {
        prefetch_file_sizes(state, std::span(&statement, 1));
    }
    if (const InstructionFields* instruction = instruction_fields(statement)) {
        if (!match_special_directive_word(instruction->mnemonic) &&
            !names_shadowing_macro(state, *instruction, shadowing) &&
            !already_even_before_code(state)) {
            even_align_before_code(state, statement.start, statement.end, pass2, sink);
        }
        // Only the seven-letter long-slot words (TXTLONG and its kin) align.
        if (instruction->mnemonic.size() == 7) {
            align_long_data_slot(state, instruction->mnemonic, statement.start, statement.end,
                                 pass2, sink);
        }
    } else if (resolve_opsyn_statement(state, statement) || aligns_before_data(state, statement)) {
        even_align_before_code(state, statement.start, statement.end, pass2, sink);
    }
    if (statement.kind() == StatementKind::Org) {
        exec_org_directive(state, statement, pass2, sink);
    }
}

bool marks_alignment_decision(const PassState& state, const Statement& statement) {
    if (!state.progress.recording || state.model.sections.offset_block) {
        return false;
    }
    switch (statement.kind()) {
    case StatementKind::Even:
    case StatementKind::Odd:
    case StatementKind::AlignBytes:
    case StatementKind::AlignPower:
    case StatementKind::Cnop: return true;
    case StatementKind::Align: return !find_macro(state.model.macros, "ALIGN");
    case StatementKind::Instruction:
    case StatementKind::SuppressedInstruction:
        return is_align_word(instruction_fields(statement)->mnemonic) &&
               !find_macro(state.model.macros, "ALIGN");
    default: return false;
    }
}

bool entry_depends_on_layout(PassState& state, const Statement& statement) {
    if (const InstructionFields* instruction = instruction_fields(statement)) {
        // The word test first: whether a macro shadows the mnemonic is
        // answered by a trial encoding.
        if (is_long_reservation_word(instruction->mnemonic) && !state.model.sections.offset_block &&
            !names_shadowing_macro(state, *instruction)) {
            return true;
        }
    }
    StatementKind kind = statement.kind();
    if ((kind == StatementKind::ReserveSpace || kind == StatementKind::DataBlock) &&
        !state.model.sections.offset_block) {
        return true;
    }
    // A reservation whose count waits for the layout records the entry
    // index it will be sized at.
    return !state.layout.reserve_records.empty() &&
           state.layout.reserve_records.back().tape_entry == state.layout.tape.entries.size();
}

// Where a label stands: the OFFSET counter inside an OFFSET block, else the
// current section's location.
struct LabelPlace {
    std::uint32_t value = 0;
    SymSection section;
    SymSectionKind tape_kind = SymSectionKind::Text;
    std::uint16_t named_index = 0;
};

LabelPlace label_place(const PassState& state) {
    const SectionState& sections = state.model.sections;
    LabelPlace place;
    if (sections.offset_block) {
        place.value = *sections.offset_block;
        place.section = SymSection::absolute();
        return place;
    }
    place.value = current_location(sections);
    if (sections.current_named) {
        place.named_index = static_cast<std::uint16_t>(*sections.current_named);
    }
    place.tape_kind = current_section_kind(sections);
    place.section = section_of_kind(place.tape_kind, place.named_index);
    return place;
}

void bind_one_label(PassState& state, const Label& label, bool exported, bool main_label,
                    bool pass2, Diagnostics& sink) {
    LabelPlace place = label_place(state);
    // A plain label is named by its text as it stands; only a local one
    // needs a name of its own.
    std::string local_name;
    std::string_view name = label.text;
    if (label.local != 0) {
        local_name = qualify_local_name(state, label.text);
        name = local_name;
    } else if (main_label) {
        state.model.global_scope = name;
    }
    bool in_offset = state.model.sections.offset_block.has_value();
    SymbolEntry entry = define_label(
        state.model.symbols, name, static_cast<std::int32_t>(place.value), place.section, in_offset,
        static_cast<std::int32_t>(label.start), static_cast<std::int32_t>(label.end), sink,
        state.inputs.file_name, false, state.progress.repeat_nesting != 0);
    if (!pass2 && !in_offset) {
        record_tape_label(state.layout.tape, name, place.tape_kind, place.named_index,
                          static_cast<std::int32_t>(place.value));
    }
    journal_label_snapshot(state, pass2, entry);
    if (exported) {
        entry.symbol->exported = true;
    }
}

bool defines_its_label(const Statement& statement) {
    switch (statement.kind()) {
    case StatementKind::CounterAllocate:
    case StatementKind::StringDefinition:
    case StatementKind::RegisterEquate:
    case StatementKind::Opsyn:
    case StatementKind::MacroDefinition: return true;
    case StatementKind::Equate: return body_payload<EquateBody>(statement.body)->name().empty();
    case StatementKind::Assign: return body_payload<AssignBody>(statement.body)->name.empty();
    default: return false;
    }
}

// The statements a line stands for now, when the parse of the whole source
// could not know them: a Gas macro call written like a label, a line that
// uses a register alias.
std::optional<StatementList> replacement_statements(PassState& state, const Statement& statement,
                                                    Diagnostics& sink) {
    // Each reading applies only where it can: a macro call written like a
    // label has a label, and a register alias exists. Most statements are
    // turned away here, before either is asked.
    if (statement.head().present()) {
        if (auto replaced = reparse_gas_macro_line(state, statement, sink)) {
            return replaced;
        }
    }
    if (state.model.register_equates.empty() && state.inputs.equr_names.empty()) {
        return std::nullopt;
    }
    return reparse_register_equate_line(state, statement);
}

} // namespace

PassState new_pass_state(std::span<const Statement> statements, std::string_view source_text,
                         std::string file_name, const PassSettings& options) {
    PassState state;
    take_statement_survey(state, statements);
    state.settings.dialect = options.dialect;
    state.settings.options = options;
    state.inputs.base_options = options;
    state.inputs.statements = statements;
    state.inputs.source_text = source_text;
    state.progress.current_text = source_text;
    state.inputs.file_name = std::move(file_name);
    state.control.parse_options = dialect_pass_profile(options.dialect);
    state.model.macros.lettered_arguments = options.macro_letter_args != 0;
    return state;
}

void take_statement_survey(PassState& state, std::span<const Statement> statements) {
    StatementSurvey survey = survey_statements(statements);
    state.inputs.equr_names = std::move(survey.equr_names);
    state.model.has_opsyn = survey.has_opsyn;
    state.control.source_steps = survey.execution_steps;
}

void with_dependency_names(PassState& state, std::optional<NameSet> names) {
    state.inputs.include_once_initial_flag = names && contains_name(*names, state.inputs.file_name);
    state.settings.include_once_mode = state.inputs.include_once_initial_flag;
    state.model.include_once_names = names;
    state.inputs.include_once_initial = std::move(names);
}

namespace {

// Whether the map names the statement's file: a top-level statement of the
// expanded source, with text of its own.
bool statement_is_mapped(const PassState& state, const Statement& statement) {
    return state.inputs.source_map && statement.start < statement.end &&
           state.progress.current_text.data() == state.inputs.source_text.data() &&
           state.progress.current_text.size() == state.inputs.source_text.size();
}

std::optional<std::string_view> named_file(std::optional<std::string_view> name) {
    if (!name || name->empty()) {
        return std::nullopt;
    }
    return name;
}

} // namespace

std::optional<std::string_view> statement_file_name(const PassState& state,
                                                    const Statement& statement) {
    if (!statement_is_mapped(state, statement)) {
        return std::nullopt;
    }
    return named_file(source_file_at(*state.inputs.source_map, statement.start));
}

StatementFileSelector::StatementFileSelector(PassState& state)
    : state_(&state), own_name_(state.inputs.file_name), map_(state.inputs.source_map.get()),
      files_(map_ != nullptr ? SourceFileCursor(*map_) : SourceFileCursor()) {}

void StatementFileSelector::select_any(std::uint32_t start, std::uint32_t end) {
    PassState& state = *state_;
    std::optional<std::string_view> name;
    if (state.inputs.source_map && start < end &&
        state.progress.current_text.data() == state.inputs.source_text.data() &&
        state.progress.current_text.size() == state.inputs.source_text.size()) {
        if (state.inputs.source_map.get() != map_) {
            map_ = state.inputs.source_map.get();
            files_ = SourceFileCursor(*map_);
            chosen_ = {};
        }
        name = named_file(files_.file_at(start));
    }
    const std::string_view chosen = name.value_or(own_name_);
    // Every statement leaves the name as it found it (those that run under
    // another put it back), so the same view as before needs no comparison.
    if (chosen.data() == chosen_.data() && chosen.size() == chosen_.size()) {
        assert(state.inputs.file_name == chosen);
        return;
    }
    if (chosen != state.inputs.file_name) {
        state.inputs.file_name.assign(chosen);
    }
    chosen_ = chosen;
}

void StatementFileSelector::restore() {
    if (state_->inputs.file_name != own_name_) {
        state_->inputs.file_name = own_name_;
    }
    chosen_ = {};
}

void begin_statement_pass(PassState& state, bool pass2) {
    state.progress.frames.clear();
    state.progress.top_ordinal = 0;
    state.progress.recording = false;
    state.model.register_equates.clear();
    state.model.include_once_names = state.inputs.include_once_initial;
    state.settings.include_once_mode = state.inputs.include_once_initial_flag;
    state.model.structure_counters = {};
    if (pass2) {
        reset_sections_for_pass(state.model.sections);
    }
    reset_symbol_pass_state(state.model.symbols);
    if (state.settings.dialect == Dialect::Devpac2 || state.settings.dialect == Dialect::Devpac3 ||
        state.settings.dialect == Dialect::Brainstorm) {
        define_absolute_symbol(state.model.symbols, "__G2",
                               state.settings.dialect == Dialect::Devpac2 ? 42 : 43, 0, 0);
    }
    for (const auto& [name, value] : state.inputs.predefined_symbols) {
        define_absolute_symbol(state.model.symbols, name, static_cast<std::int32_t>(value), 0, 0);
    }
    state.progress.expansion_bytes = 0;
    reset_execution_for_pass(state, pass2);
    if (pass2 && state.captures.cycle_capture) {
        // Rows of an earlier attempt's final pass are not this layout's.
        state.captures.cycle_capture->rows.clear();
        state.captures.cycle_capture->previous.reset();
    }
    pass_shortcuts::begin_pass(state, pass2);
    if (!pass2) {
        // About one tape entry per statement (more under repeats and macros):
        // reserved once, the tape is not copied while it grows.
        state.layout.tape.entries.reserve(state.inputs.statements.size() +
                                          state.inputs.statements.size() / 8 + 16);
        reserve_first_pass_room(state.model.sections, state.inputs.source_text.size());
    }
}

std::uint64_t count_statement(PassState& state) { return next_ordinal(state); }

void run_statement_pass(PassState& state, bool pass2, Diagnostics& sink) {
    StatementPassRun pass(state, pass2);
    pass.run(state.inputs.statements, sink);
    pass.finish();
}

namespace {

PassState& begun_statement_pass(PassState& state, bool pass2) {
    begin_statement_pass(state, pass2);
    // Pass 1 only asks whether an encoding made relocations; the final pass
    // records the ones written out.
    state.model.sections.count_relocations_only = !pass2;
    return state;
}

} // namespace

// Each statement runs under the name of the file it came from; the name
// is only copied where the file changes. The selector is made after the
// reset, which leaves the state's own name alone.
StatementPassRun::StatementPassRun(PassState& state, bool pass2)
    : state_(begun_statement_pass(state, pass2)), pass2_(pass2),
      // The final pass records a cycle row per top-level statement here
      // too, so listings and cycle data keep every line on this path.
      capturing_(pass2 && state.captures.cycle_capture.has_value()), files_(state) {}

void StatementPassRun::run(std::span<const Statement> statements, Diagnostics& sink) {
    PassState& state = state_;
    for (std::size_t at = 0; at < statements.size(); ++at) {
        const Statement& statement = statements[at];
        if (halted_) {
            break;
        }
        files_.select(statement);
        const PositionSnapshot start =
            capturing_ ? snapshot_position(state.model.sections) : PositionSnapshot{};
        if (!pass2_) {
            pass_shortcuts::before_statement(state, statements, at);
        }
        if (!pass2_ && pass_shortcuts::watches_call(state, statement)) [[unlikely]] {
            pass_shortcuts::run_watched_call(state, statement, sink);
        } else {
            execute_statement(state, statement, pass2_, sink);
        }
        pass_shortcuts::after_statement(state);
        if (capturing_) capture_cycle_row(state, statement, start);
        if (!pass2_) give_back_passed_text(state.model.sections);
        halted_ = execution_halted(state);
    }
    pass_shortcuts::end_part(state);
}

void StatementPassRun::finish() {
    pass_shortcuts::end_pass(state_);
    files_.restore();
}

void execute_statement(PassState& state, const Statement& statement, bool pass2,
                       Diagnostics& sink) {
    if (frontier_stop(state) ||
        !admit_statement_execution(state, statement.start, statement.end, sink)) {
        return;
    }
    // A replacement is executed as it stands: parsing its line once more
    // would give it again, without end. A line read before its OPSYN
    // synonym existed runs as read again with it known.
    if (!std::exchange(state.progress.running_replacement, false)) {
        auto replacements = replacement_statements(state, statement, sink);
        // Only a source with OPSYN synonyms reads a line again with them.
        if (!replacements && state.model.has_opsyn && !state.settings.opsyn_aliases.empty()) {
            replacements = reparse_with_opsyn(state, statement);
        }
        if (replacements) {
            for (const Statement& replacement : *replacements) {
                std::optional<std::string> saved_name;
                if (auto name = statement_file_name(state, replacement);
                    name && *name != state.inputs.file_name) {
                    saved_name = std::exchange(state.inputs.file_name, std::string(*name));
                }
                state.progress.running_replacement = true;
                execute_statement(state, replacement, pass2, sink);
                state.progress.running_replacement = false;
                if (saved_name) {
                    state.inputs.file_name = std::move(*saved_name);
                }
            }
            return;
        }
    }
    if (state.captures.frontier_capture && frontier_passes_over(state, statement, pass2)) {
        return;
    }
    std::optional<bool> shadowing;
    bool frame = opens_frame(state, statement, shadowing);
    std::uint64_t ordinal = next_ordinal(state);
    bool taped = false;
    TapeCurrentPosition body_start;
    if (frame) {
        bool nested = state.progress.expansion_depth != 0;
        state.progress.frames.push_back({.ordinal = ordinal,
                                         .start = nested ? 0 : statement.start,
                                         .end = nested ? 0 : statement.end});
        run_prologue(state, statement, pass2, sink, shadowing);
    } else if (pass2) {
        run_prologue(state, statement, pass2, sink, shadowing);
    } else {
        ++state.layout.tape.depth;
        if (statement.kind() == StatementKind::Org) {
            begin_tape_statement(state.layout.tape, state.model.sections);
            run_prologue(state, statement, pass2, sink, shadowing);
            record_statement_prologue(state.layout.tape, state.model.sections, statement.start,
                                      statement.end);
        } else {
            // Without ORG the prologue only aligns the current section. Its
            // position is read inline: this runs for nearly every statement.
            const TapeCurrentPosition before{section_offset(state.model.sections),
                                             current_location(state.model.sections)};
            run_prologue(state, statement, pass2, sink, shadowing);
            if (statement.kind() == StatementKind::Instruction) {
                // Pass 1 may keep its bytes: then it needs no snapshot. Most
                // prologues move nothing, and the owed snapshot is then all
                // that record_prologue_owing_snapshot would note (with the
                // end target dropped); it is noted here, inline.
                if (section_offset(state.model.sections) == before.pc) {
                    state.model.sections.org_target.reset();
                    state.layout.tape.snapshot_owed = true;
                    body_start = before;
                } else {
                    body_start =
                        record_prologue_owing_snapshot(state.layout.tape, state.model.sections,
                                                       statement.start, statement.end, before);
                }
            } else {
                record_current_prologue(state.layout.tape, state.model.sections, statement.start,
                                        statement.end, before);
            }
        }
        taped = true;
    }

    // Most statements have no label: the call is not made for them.
    if (statement.head().present() || !statement.labels().empty()) {
        bind_statement_labels(state, statement, pass2, sink);
    }

    bool marked = marks_alignment_decision(state, statement);
    std::uint32_t start_pc = marked ? current_location(state.model.sections) : 0;

    // Asked before the labels were bound: binding one defines no macro and
    // changes neither the target nor the OPSYN names.
    if (shadowing.value_or(false)) {
        execute_macro_word(state, statement, pass2, sink);
    } else {
        execute_directive(state, statement, pass2, sink);
    }

    if (marked && state.layout.pending_tape_alignment.present == 0) {
        record_layout_destination(state, start_pc, pass2);
    }
    if (pass2) {
        state.layout.pending_tape_alignment.present = 0;
        note_frontier_mark(state, statement, pass2);
    }
    // An instruction that still owes its snapshot is a line pass 1 took the
    // bytes of from the settled road or wrote by the branch road (any other
    // took it before its steps): it appended them to the current section
    // and moved nothing else, so its entry needs neither the snapshot nor a
    // walk over the sections.
    if (taped && state.layout.tape.snapshot_owed) {
        if (state.layout.pending_tape_alignment.present == 0 &&
            record_appended_body(state.layout.tape, state.model.sections, statement.start,
                                 statement.end, body_start)) {
            taped = false;
            --state.layout.tape.depth;
        } else {
            take_owed_snapshot_at(state.layout.tape, state.model.sections, body_start);
        }
    }
    if (taped) {
        TapeAlignmentRequest alignment;
        if (state.layout.pending_tape_alignment.present != 0) {
            alignment = {state.layout.pending_tape_alignment.alignment,
                         state.layout.pending_tape_alignment.offset};
            state.layout.pending_tape_alignment = {};
        }
        record_statement_body(state.layout.tape, state.model.sections,
                              tape_statement_class(static_cast<std::uint8_t>(statement.kind())),
                              statement.start, statement.end,
                              entry_depends_on_layout(state, statement), alignment);
        --state.layout.tape.depth;
    }
    if (frame && !state.progress.frames.empty()) {
        state.progress.frames.pop_back();
    }
}

void bind_statement_labels(PassState& state, const Statement& statement, bool pass2,
                           Diagnostics& sink) {
    // Most statements have no label: the tests below ask nothing else.
    if (!statement.head().present() && statement.labels().empty()) {
        return;
    }
    if (defines_its_label(statement) || resolve_opsyn_statement(state, statement)) {
        return;
    }
    if (is_macro_call_candidate(state, statement)) {
        return;
    }
    if (statement.head().present()) {
        bind_head_label(state, statement.head(), pass2, sink);
    }
    // Further labels never change the scope.
    for (const Label& label : statement.labels()) {
        if (label.present()) {
            bind_one_label(state, label, label.kind == LabelKind::DoubleColon, false, pass2,
                           sink);
        }
    }
}

void bind_head_label(PassState& state, const Label& head, bool pass2, Diagnostics& sink) {
    state.model.sections.section_touched = true;
    state.model.sections.section_advanced = true;
    bind_one_label(state, head, head.kind == LabelKind::DoubleColon, true, pass2, sink);
}

void even_align_before_code(PassState& state, std::uint32_t start, std::uint32_t end, bool pass2,
                            Diagnostics& sink) {
    if (state.settings.options.even_before_code != 1 || state.model.sections.offset_block) {
        return;
    }
    SectionState& sections = state.model.sections;
    Section& section = current_section(sections);
    std::uint32_t start_pc = section.base + section_pc(section);
    // In the dialects that align before every instruction the section is
    // nearly always even and already word-aligned: the flags the alignment
    // sets and an empty decision are all that is left of it.
    if (start_pc % 2 == 0 && section.alignment >= 2) {
        sections.section_touched = true;
        sections.section_advanced = true;
        record_layout_destination(state, start_pc, pass2);
        return;
    }
    if (!align_section_reserve(state.model.sections, 2)) {
        report_section_limit(state.inputs.file_name, 2, start, end, sink);
    }
    record_layout_destination(state, start_pc, pass2);
}

bool reserve_space_checked(PassState& state, std::uint32_t count, std::uint32_t start,
                           std::uint32_t end, Diagnostics& sink) {
    if (reserve_space(state.model.sections, count)) {
        return true;
    }
    report_section_limit(state.inputs.file_name, count, start, end, sink);
    return false;
}

void report_section_limit(std::string_view file, std::uint32_t needed, std::uint32_t start,
                          std::uint32_t end, Diagnostics& sink) {
    report(sink, ReportLevel::Error, WarningCategory::LayoutError, {file, start, end},
           fmt::format("section exceeds the {} MiB limit (needs {} more bytes) — no "
                       "68k program is this large, so the source or its inputs are "
                       "malformed",
                       section_limit_mib, needed));
}

void record_layout_destination(PassState& state, std::uint32_t start_pc, bool pass2) {
    if (!state.progress.recording) {
        return;
    }
    PassDecision decision;
    decision.kind = decision_layout;
    decision.first = current_location(state.model.sections) - start_pc;
    append_decision(state, pass2, decision);
}

void append_decision(PassState& state, bool pass2, PassDecision decision) {
    if (!pass2) {
        state.layout.pass1_decisions.push_back(decision);
        return;
    }
    // A repeat of pass 1's decision at the same place is only counted:
    // pass 2 of a settled layout takes them all, and a copy would stand
    // beside the final pass's bytes.
    const std::size_t at = state.layout.pass2_repeated;
    if (state.layout.pass2_decisions.empty() && at < state.layout.pass1_decisions.size()) {
        const PassDecision first = state.layout.pass1_decisions[at];
        // An equate pass 1 left to replay took the value replay gave it.
        const bool replayed = first.kind == decision_equate_section &&
                              decision.kind == decision_equate_section &&
                              first.first == equate_section_deferred;
        if (first == decision || replayed) {
            ++state.layout.pass2_repeated;
            return;
        }
    }
    state.layout.pass2_decisions.push_back(decision);
}

bool final_pass_repeats_decisions(const PassState& state) {
    return state.layout.pass2_decisions.empty() &&
           state.layout.pass2_repeated == state.layout.pass1_decisions.size();
}

std::vector<PassDecision> final_pass_decisions(const PassState& state) {
    std::vector<PassDecision> decisions;
    decisions.reserve(state.layout.pass2_repeated + state.layout.pass2_decisions.size());
    for (std::size_t at = 0; at < state.layout.pass2_repeated; ++at) {
        decisions.push_back(state.layout.pass1_decisions[at]);
    }
    decisions.insert(decisions.end(), state.layout.pass2_decisions.begin(),
                     state.layout.pass2_decisions.end());
    return decisions;
}

} // namespace asm_core
