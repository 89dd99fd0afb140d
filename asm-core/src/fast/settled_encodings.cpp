#include "asm-core/src/fast/settled_encodings.hpp"

#include <algorithm>
#include <cassert>
#include <array>
#include <cstring>
#include <type_traits>
#include <limits>
#include <memory>
#include <optional>
#include <tuple>

#include "asm-core/src/isa/encoder_chain.hpp"
#include "asm-core/src/passes/directive_helpers.hpp"
#include "asm-core/src/passes/encode_context.hpp"
#include "asm-core/src/passes/execution_control.hpp"
#include "asm-core/src/passes/instruction_processor.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/util/shortcuts.hpp"
#include "asm-core/src/util/walk_stack.hpp"

namespace asm_core {

namespace {

constexpr std::int64_t no_statement = std::numeric_limits<std::int64_t>::max();
// An entry counts its bytes in words, in seven bits of its head; no
// instruction comes near that.
constexpr std::size_t settled_byte_limit = 254;
static_assert(SettledStream::entry_limit >= 1 + 5 + settled_byte_limit &&
              SettledStream::entry_limit < SettledStream::chunk_bytes);

// Every setting but the two hooks. The binding names each member, so a
// setting added to PassSettings stops this from compiling until it is
// weighed here too.
auto encoding_settings(const PassSettings& settings) {
    const auto& [relax_passes, message_hook, timing_hook, size_opt_flags, cf_units, cf_fpu, cf_isa,
                 dos_date, dos_time, pic, opt_forward_branches, relax, elf_container, raw_image,
                 dri_object, gst_link_form, macro_letter_args, even_before_code, plain_dialect,
                 statement_path_only, reorder, raw_reloc_table, fpu_kind, cpu, dialect] = settings;
    static_cast<void>(message_hook);
    static_cast<void>(timing_hook);
    return std::tie(relax_passes, size_opt_flags, cf_units, cf_fpu, cf_isa, dos_date, dos_time, pic,
                    opt_forward_branches, relax, elf_container, raw_image, dri_object,
                    gst_link_form, macro_letter_args, even_before_code, plain_dialect,
                    statement_path_only, reorder, raw_reloc_table, fpu_kind, cpu, dialect);
}

// The bytes of the settings from size_opt_flags to dialect when they lie
// side by side without padding, as they do: every one of them counts.
constexpr std::size_t packed_settings_bytes =
    sizeof(PassSettings::size_opt_flags) + sizeof(PassSettings::cf_units) +
    sizeof(PassSettings::cf_fpu) + sizeof(PassSettings::cf_isa) + sizeof(PassSettings::dos_date) +
    sizeof(PassSettings::dos_time) + 14 * sizeof(std::uint8_t) + sizeof(PassSettings::cpu) +
    sizeof(PassSettings::dialect);

// The start of that run and whether it is packed; the compiler folds the
// check, and a layout with padding falls back to comparing member by member.
const unsigned char* packed_settings(const PassSettings& settings, bool& packed) {
    const auto* first = reinterpret_cast<const unsigned char*>(&settings.size_opt_flags);
    const auto* end = reinterpret_cast<const unsigned char*>(&settings.dialect) + 1;
    packed = static_cast<std::size_t>(end - first) == packed_settings_bytes;
    return first;
}

}  // namespace

// This runs after every statement whose bytes were not kept: one
// comparison of the packed bytes stands in for two dozen member
// comparisons.
bool settings_hold(const PassState& state, const SettledSettings& row) {
    if (state.settings.eval_flags != row.eval_flags || state.settings.dialect != row.dialect ||
        state.settings.options.relax_passes != row.options.relax_passes) {
        return false;
    }
    bool packed = false;
    const unsigned char* ours = packed_settings(state.settings.options, packed);
    if (packed) {
        bool row_packed = false;
        const unsigned char* theirs = packed_settings(row.options, row_packed);
        return std::memcmp(ours, theirs, packed_settings_bytes) == 0;
    }
    return encoding_settings(state.settings.options) == encoding_settings(row.options);
}

namespace {

// The text section is current, outside an OFFSET block.
bool in_text_section(const SectionState& sections) {
    return !sections.current_named && sections.current_builtin == BuiltinSection::Text &&
           !sections.offset_block;
}

// Whether pass 1 may read bare names of constant equates as settled: no
// text symbol has been defined in this pass (one could stand for the name),
// and no setting has the final pass read values the symbol table does not
// hold.
bool reads_constant_names(const PassState& state) {
    return !settled_of(state).constant_equates.empty() && !state.model.symbols.shared_definitions &&
           state.settings.options.raw_reloc_table == 0;
}

// Whether the symbol of the record with this reference is marked as a
// constant equate.
bool marked_constant(const SettledEncodings& settled, std::uint32_t reference) {
    const std::size_t word = reference / 64;
    return word < settled.constant_equates.size() &&
           ((settled.constant_equates[word] >> (reference % 64)) & 1) != 0;
}

// Notes a bare name in the key, with the value its symbol has: false
// unless the symbol is a constant equate defined in this pass before the
// line, which every later pass reads alike where the line stands (the
// final pass checks that it still does). An absolute value evaluates as a
// plain number: no relocation, no message of its own.
[[gnu::noinline]] bool read_constant_name(SettledKey& key, const Expr& name, PassState& state) {
    if (!reads_constant_names(state)) {
        return false;
    }
    FlatNameMap<Symbol>::Record* record = state.model.symbols.symbols.find_record(name.name());
    if (record == nullptr || !record->present) {
        return false;
    }
    const std::uint32_t reference = state.model.symbols.symbols.reference_of(*record);
    if (!marked_constant(settled_of(state), reference)) {
        return false;
    }
    const Symbol& symbol = record->value;
    if (!symbol.assigned || !symbol.defined_this_pass || !symbol.section.is_absolute() ||
        symbol.pending_export || symbol.placeholder || symbol.register_alias ||
        symbol.register_list || symbol.in_offset_block ||
        !key.add_name(record, reference, symbol.value)) {
        return false;
    }
    return true;
}

// Whether the expression is integer literals under arithmetic, logical and
// selection operators, which evaluate to the same number wherever they
// stand.
bool numbers_only(const Expr& root) {
    if (root.kind() == ExprKind::Int) {
        return true;
    }
    WalkStack<const Expr*, 8> pending;
    pending.push(&root);
    while (!pending.empty()) {
        const Expr* node = pending.pop();
        switch (node->kind()) {
        case ExprKind::Int: break;
        case ExprKind::Unary:
        case ExprKind::HighWord:
        case ExprKind::LowByte:
            pending.push(&node->left());
            break;
        case ExprKind::Binary:
            if (static_cast<unsigned>(node->binary_op()) >=
                static_cast<unsigned>(BinaryOp::StrSelect)) {
                return false;
            }
            pending.push(&node->right());
            pending.push(&node->left());
            break;
        default: return false;
        }
    }
    return true;
}

// The expression of an immediate or a displacement: numbers, or, where
// the key reads names, the bare name of a constant equate.
bool settled_value(SettledKey& key, const Expr& root) {
    if (root.kind() == ExprKind::Symbol) {
        if (key.names_state() == nullptr) {
            key.pass_over_name();
            return false;
        }
        return read_constant_name(key, root, *key.names_state());
    }
    return numbers_only(root);
}

// Whether the operand is checked against the target processor when its
// instruction is emitted: such an operand must stay for the final pass.
bool read_by_availability_check(const Operand& operand) {
    return operand.kind() == OperandKind::Displacement && operand.written_size.has_value() &&
           *operand.written_size != m68k::OpSize::Word;
}

// Whether the operand is settled, noting its names in the key. Settled
// are registers, register lists, (An), (An)+, -(An), and (d16,An) and
// immediates holding numbers only (or constant equates, where the key
// reads names). Absolute addresses are left out: some settings turn them
// into PC-relative forms, which depend on the location.
bool settled_operand(SettledKey& key, const Operand& operand) {
    switch (operand.kind()) {
    case OperandKind::DataRegister:
    case OperandKind::AddressRegister:
    case OperandKind::StackPointer:
    case OperandKind::Indirect:
    case OperandKind::PostIncrement:
    case OperandKind::PreDecrement:
    case OperandKind::RegisterList: return true;
    case OperandKind::Displacement:
        if (read_by_availability_check(operand)) {
            key.keep_operands();
        }
        return settled_value(key, operand_payload<DisplacementOperand>(operand)->disp);
    case OperandKind::Immediate:
        return settled_value(key, operand_payload<ImmediateOperand>(operand)->value);
    default: return false;
    }
}

// Whether every operand of the line is settled; `key` then holds the
// names it read. Where the key reads names, bare names of constant equates
// are settled too.
bool settled_line_key(const InstructionStatement& line, SettledKey& key) {
    return std::ranges::all_of(
        line.operands, [&](const Operand& operand) { return settled_operand(key, operand); });
}

template <typename List>
void truncate(List& list, std::size_t size) {
    if (list.size() > size) list.erase(list.begin() + static_cast<std::ptrdiff_t>(size), list.end());
}

void restore_sections(SectionState& sections, const SectionMarks& marks) {
    Section& text = sections.text;
    truncate(text.bytes, marks.bytes);
    truncate(text.reserved, marks.reserved);
    truncate(text.relocs, marks.relocs);
    text.counted_relocs = marks.counted_relocs;
    truncate(text.extra_offsets, marks.extra_offsets);
    truncate(text.long_offsets, marks.long_offsets);
    truncate(sections.raw_reloc_offsets, marks.raw_reloc_offsets);
    truncate(sections.name_arena, marks.name_arena);
    text.pending = marks.pending;
    text.alignment = marks.alignment;
    text.overflowed = marks.overflowed;
    sections.capture_state = marks.capture_state;
    sections.capture_pc = marks.capture_pc;
    sections.bss_nonzero_bytes = marks.bss_nonzero_bytes;
    if (marks.captured_slots) {
        sections.captured_slots = *marks.captured_slots;
    }
    sections.first_content_name = marks.first_content_name;
    sections.section_touched = marks.section_touched;
    sections.section_advanced = marks.section_advanced;
    sections.address_wrapped = marks.address_wrapped;
}

// The number of bytes the attempt appended to the text section, when that
// is all it changed there (besides the flags any emission sets); none
// otherwise.
[[gnu::always_inline]] inline std::optional<std::size_t> appended_only(const SectionState& sections,
                                                                   const SectionMarks& marks) {
    const Section& text = sections.text;
    const std::size_t start = marks.bytes + marks.pending;
    if (!in_text_section(sections) || text.overflowed || text.pending != 0 ||
        text.bytes.size() <= start || text.reserved.size() != marks.reserved ||
        text.relocs.size() != marks.relocs || text.counted_relocs != marks.counted_relocs ||
        text.extra_offsets.size() != marks.extra_offsets ||
        text.long_offsets.size() != marks.long_offsets || text.alignment != marks.alignment ||
        sections.raw_reloc_offsets.size() != marks.raw_reloc_offsets ||
        sections.name_arena.size() != marks.name_arena ||
        sections.capture_state != marks.capture_state || sections.capture_pc != marks.capture_pc) {
        return std::nullopt;
    }
    return text.bytes.size() - start;
}

// No message, kept or counted.
bool quiet(const Diagnostics& held) {
    return held.records.empty() && !held.had_error && !held.had_symbol_redef_error &&
           held.suppressed_count == 0 && held.overflow_count == 0 &&
           held.suppressed_symbol_redef_errors == 0 && held.keys.empty();
}

// Reads the head at `at` of `data` and moves past it: the entry's
// distance, and its byte count in `count`. The stream's writer made it, so
// it is complete.
inline std::uint64_t read_head(const std::uint8_t* data, std::size_t& at, std::size_t& count) {
    const std::uint8_t head = data[at++];
    if (head < 0x80) [[likely]] {
        count = std::size_t{head & 0x1Fu} * 2;
        return std::uint64_t{1} + (head >> 5);
    }
    count = std::size_t{head & 0x7Fu} * 2;
    std::uint64_t distance = 0;
    for (unsigned shift = 0;; shift += 7) {
        const std::uint8_t byte = data[at++];
        distance |= std::uint64_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80) == 0) {
            return distance;
        }
    }
}

// The reading moves on to the next chunk that holds an entry: false when
// there is none.
bool open_next_chunk(SettledEncodings& settled) {
    const SettledStream& stream = settled.stream;
    for (; settled.read_chunk < stream.chunk_count(); ++settled.read_chunk) {
        const std::uint8_t* data = stream.chunk(settled.read_chunk);
        const std::size_t end = stream.chunk_end(settled.read_chunk);
        if (end != 0 && data[0] != 0) {
            settled.read_data = data;
            settled.read_end = end;
            ++settled.read_chunk;
            return true;
        }
    }
    return false;
}

// Moves the reading to the entry after the current one.
void read_next_entry(SettledEncodings& settled) {
    std::size_t at = settled.read_at + settled.read_count;
    if (at >= settled.read_end || settled.read_data[at] == 0) [[unlikely]] {
        if (!open_next_chunk(settled)) {
            settled.read_statement = no_statement;
            return;
        }
        at = 0;
    }
    std::size_t count = 0;
    settled.read_statement += static_cast<std::int64_t>(read_head(settled.read_data, at, count));
    settled.read_at = at;
    settled.read_count = count;
}

[[gnu::always_inline]] inline std::int64_t statement_index(const PassState& state,
                                                             const Statement& statement) {
    const Statement* first = state.inputs.statements.data();
    if (first == nullptr || &statement < first ||
        &statement >= first + state.inputs.statements.size()) {
        return -1;
    }
    return (&statement - first) + settled_of(state).index_shift;
}

// Confirms the last settings row for the state when no kept statement has
// since confirmed one: false when the state's settings are not that row's.
bool confirm_settings_row(PassState& state) {
    SettledEncodings& settled = settled_of(state);
    if (settled.confirmed_row != SettledEncodings::no_settled_row) {
        return true;
    }
    if (settled.settings.empty() || !settings_hold(state, settled.settings.back())) {
        return false;
    }
    settled.confirmed_row = settled.settings.size() - 1;
    return true;
}

// Copies `count` bytes, with no library call for the lengths of nearly
// every instruction: two overlapping moves of a power-of-two width cover
// every length from that width to twice it.
void copy_instruction_bytes(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
    const auto pair = [to, from, count]<std::size_t width>() {
        std::array<std::uint8_t, width> head;
        std::array<std::uint8_t, width> tail;
        std::memcpy(head.data(), from, width);
        std::memcpy(tail.data(), from + count - width, width);
        std::memcpy(to, head.data(), width);
        std::memcpy(to + count - width, tail.data(), width);
    };
    if (count >= 8 && count <= 16) {
        pair.template operator()<8>();
    } else if (count >= 4 && count < 8) {
        pair.template operator()<4>();
    } else if (count >= 2 && count < 4) {
        pair.template operator()<2>();
    } else {
        std::memcpy(to, from, count);
    }
}

void keep_bytes(PassState& state, std::int64_t index, std::span<const std::uint8_t> bytes) {
    SettledEncodings& settled = settled_of(state);
    if (!confirm_settings_row(state)) {
        settled.settings.push_back({static_cast<std::uint32_t>(index), state.settings.options,
                                    state.settings.eval_flags, state.settings.dialect});
        settled.confirmed_row = settled.settings.size() - 1;
    }
    settled.settled_running = true;
    const std::size_t count = bytes.size();
    assert(count % 2 == 0 && count != 0 && count <= settled_byte_limit);
    // Written in place: the chunk has room for the longest entry.
    std::uint8_t* to = settled.stream.room();
    std::size_t size = 0;
    auto distance = static_cast<std::uint64_t>(index - settled.last_kept);
    const std::size_t words = count / 2;
    if (distance <= 4 && words < 32) {
        to[size++] = static_cast<std::uint8_t>((distance - 1) << 5 | words);
    } else {
        to[size++] = static_cast<std::uint8_t>(0x80 | words);
        while (distance >= 0x80) {
            to[size++] = static_cast<std::uint8_t>(distance | 0x80);
            distance >>= 7;
        }
        to[size++] = static_cast<std::uint8_t>(distance);
    }
    copy_instruction_bytes(to + size, bytes.data(), count);
    settled.stream.commit(size + count);
    settled.last_kept = index;
}


// Records the symbols the line at `index`, whose bytes were just kept under
// `key`, read, for the final pass to check, and notes the references to
// them: the line's encoding, which a remembered line skips, notes them.
[[gnu::noinline]] void record_names(PassState& state, std::int64_t index, const SettledKey& key) {
    for (std::size_t at = 0; at < key.name_count(); ++at) {
        SettledName name = key.name(at);
        name.statement = static_cast<std::uint32_t>(index);
        settled_of(state).names.emplace_back(name);
        note_reference_to(state.model.symbols, key.name_record(at).value);
    }
}

// Whether every symbol pass 1 read for the kept bytes of the statement at
// `index` reads as it did there: then the references to them are noted,
// as encoding the line would note them. The indexes asked for never go
// down; one may be asked again.
[[gnu::noinline]] bool names_hold(PassState& state, std::int64_t index) {
    SettledEncodings& settled = settled_of(state);
    const ChunkedList<SettledName, 10>& names = settled.names;
    std::size_t at = settled.names_at;
    while (at < names.size() && names[at].statement < index) {
        ++at;
    }
    settled.names_at = at;
    std::size_t end = at;
    for (; end < names.size() && names[end].statement == index; ++end) {
        // As the final pass's evaluation would read it: no text symbol of
        // the name, a defined absolute symbol, no value override.
        const SettledName& name = names[end];
        const FlatNameMap<Symbol>::Record& record = state.model.symbols.symbols.record(name.record);
        const Symbol& symbol = record.value;
        if (state.model.symbols.shared_definitions || state.settings.options.raw_reloc_table != 0 ||
            !record.present || symbol.pending_export || !symbol.section.is_absolute() ||
            symbol.value != name.value) {
            return false;
        }
    }
    for (std::size_t k = at; k < end; ++k) {
        note_reference_to(state.model.symbols,
                          state.model.symbols.symbols.record(names[k].record).value);
    }
    return true;
}

// Whether names_hold has anything to check for the statement at `index`:
// a line that read no name holds as it stands, and most lines read none.
// The indexes asked for never go down, so no name of a statement before
// `index` is left past the reading's place.
inline bool reads_names_at(const SettledEncodings& settled, std::int64_t index) {
    const ChunkedList<SettledName, 10>& names = settled.names;
    return settled.names_at < names.size() && names[settled.names_at].statement <= index;
}

// Gives back the operands of the statement at `index`, whose bytes pass 1
// has just kept under `key`, when no later step of this run reads them. The
// caller allows it only for settings under which the final pass reads them
// nowhere else (see operands_may_be_given_back).
void give_back_operands(PassState& state, std::int64_t index, const SettledKey& key) {
    SettledEncodings& settled = settled_of(state);
    const std::int64_t place = index - settled.index_shift;
    if (place < 0 || static_cast<std::uint64_t>(place) >= settled.releasable.size() ||
        state.model.has_opsyn || key.keeps_operands()) {
        return;
    }
    const auto at = static_cast<std::size_t>(index);
    Statement& statement = settled.releasable[static_cast<std::size_t>(place)];
    auto* fields = body_payload<InstructionBody>(statement.body);
    // A line without operands is marked as one that gave them back: its
    // kept bytes are then all the final pass needs of it too.
    if (fields == nullptr || statement.operands_in_text()) {
        return;
    }
    // The final pass skips the given-back test for a statement with no kept
    // entry: operands go back only right after their bytes were kept.
    assert(settled.last_kept == index);
    if (settled.released.size() <= at / 64) {
        settled.released.resize(std::max(at / 64 + 1, (settled.releasable.size() + 63) / 64));
    }
    settled.released[at / 64] |= std::uint64_t{1} << (at % 64);
    ++settled.released_count;
    // Given back in place: the list keeps its owner's marks.
    fields->operands.clear();
}

}  // namespace

bool has_settled_operands(const InstructionStatement& line) {
    SettledKey key;
    return settled_line_key(line, key);
}

bool operands_may_be_given_back(const PassState& state) {
    const PassSettings& base = state.inputs.base_options;
    return shortcut_enabled(Shortcut::GiveBack) && !state.model.has_opsyn && base.reorder == 0 &&
           base.statement_path_only == 0 && base.gst_link_form == 0 &&
           !state.captures.cycle_capture.has_value();
}

bool operands_given_back(const PassState& state, const Statement& statement) {
    const SettledEncodings& settled = settled_of(state);
    return settled.released_count != 0 && released_at(settled, statement_index(state, statement));
}

void begin_settled_recording(SettledEncodings& settled) {
    settled.stream.clear();
    settled.settings.clear();
    settled.running = nullptr;
    forget_prepared_lines(settled);
    settled.last_kept = -1;
    settled.constant_equates.clear();
    settled.names.clear();
    settled.settled_calls.clear();
    begin_settled_reading(settled);
}

namespace {

// Whether `statement` is a REPT that a dropped run may take (see
// watch_settled_call): its record holds the count and the body's size.
bool settled_repeat_shape(const Statement& statement) {
    const auto* body = body_payload<RepeatBody>(statement.body);
    if (body == nullptr || statement.has_labels() || body->count.kind() != ExprKind::Int ||
        body->count.int_value() < 2 ||
        body->count.int_value() > std::numeric_limits<std::uint16_t>::max() ||
        body->body.empty() || body->body.size() > std::numeric_limits<std::uint16_t>::max()) {
        return false;
    }
    return std::ranges::all_of(body->body, [](const Statement& inner) {
        return inner.kind() == StatementKind::Instruction && !inner.has_labels();
    });
}

// After a watched REPT of that shape ran: whether each iteration ran its
// body as one settled list of bytes in their final form, and did nothing
// else but count the iteration.
bool ran_as_settled_iterations(const PassState& state, const Statement& statement,
                               const SettledCallWatch& watch) {
    const auto& body = *body_payload<RepeatBody>(statement.body);
    const ExecutionControl& control = state.control;
    const auto iterations = static_cast<std::uint64_t>(body.count.int_value());
    const std::uint64_t statements = body.body.size();
    return control.settled_lists_run == watch.settled_lists + iterations &&
           control.last_settled_list == statements &&
           control.executed_statements == watch.executed + 1 + iterations * statements &&
           state.model.macros.invocation_counter == watch.invocations + iterations - 1 &&
           state.layout.pass1_decisions.size() == watch.decisions &&
           state.progress.expansion_bytes == watch.expansion_bytes;
}

// The same for a watched call: one expansion, counted under the counter it
// began with, that ran as one settled list and nothing else.
bool ran_as_settled_expansion(const PassState& state, const SettledCallWatch& watch) {
    const ExecutionControl& control = state.control;
    const MacroTable& macros = state.model.macros;
    PassDecision counted;
    counted.kind = decision_iteration;
    counted.first = watch.invocations;
    return control.settled_lists_run == watch.settled_lists + 1 &&
           control.executed_statements == watch.executed + 1 + control.last_settled_list &&
           macros.invocation_counter == watch.invocations + 1 &&
           state.layout.pass1_decisions.size() == watch.decisions + 1 &&
           state.layout.pass1_decisions[watch.decisions] == counted &&
           macros.nested_expansions == 0 &&
           state.progress.expansion_bytes >= watch.expansion_bytes &&
           state.progress.expansion_bytes - watch.expansion_bytes <=
               std::numeric_limits<std::uint16_t>::max() &&
           control.last_settled_list <= std::numeric_limits<std::uint16_t>::max();
}

}  // namespace

std::optional<SettledCallWatch> watch_settled_call(const PassState& state,
                                                   const Statement& statement,
                                                   const Diagnostics& sink) {
    // Made in place in the value returned, which every return names: the
    // record is large, and a copy of it costs as much as the marks.
    std::optional<SettledCallWatch> made;
    // Only a call of a macro defined before it keeps its operands in the
    // text, and a top-level one runs with no frame, loop or expansion open
    // around it.
    const SettledEncodings& settled = settled_of(state);
    const MacroTable& macros = state.model.macros;
    const bool call =
        statement.kind() == StatementKind::Instruction && statement.operands_in_text();
    if (!settled.watch_calls || !shortcut_enabled(Shortcut::Settled) ||
        !(call || settled_repeat_shape(statement)) || state.progress.expansion_depth != 0 ||
        !state.progress.frames.empty() || state.progress.repeat_nesting != 0 ||
        state.control.loops_running != 0 || state.control.expansion_exhausted ||
        macros.expansion_overflow || macros.nesting_depth != 0 ||
        !in_text_section(state.model.sections) || current_location(state.model.sections) % 2 != 0 ||
        state.settings.options.cpu == m68k::CpuKind::ColdFire ||
        !state.model.register_equates.empty() || !state.inputs.equr_names.empty() ||
        !state.settings.opsyn_aliases.empty() || settled.settings.empty()) {
        return made;
    }
    SettledCallWatch& watch = made.emplace();
    watch.sections = mark_sections(state.model.sections);
    watch.records = sink.records.size();
    watch.suppressed = sink.suppressed_count;
    watch.overflow = sink.overflow_count;
    watch.had_error = sink.had_error;
    watch.decisions = state.layout.pass1_decisions.size();
    watch.unique_ids = macros.unique_id_stack.size();
    watch.steps = state.control.execution_steps;
    watch.executed = state.control.executed_statements;
    watch.expansion_bytes = state.progress.expansion_bytes;
    watch.settled_lists = state.control.settled_lists_run;
    watch.invocations = macros.invocation_counter;
    return made;
}

void settle_call_in_pass1(PassState& state, const Statement& statement,
                          const SettledCallWatch& watch, const Diagnostics& sink) {
    const ExecutionControl& control = state.control;
    const MacroTable& macros = state.model.macros;
    const bool repeat = statement.kind() == StatementKind::Repeat;
    if (sink.records.size() != watch.records || sink.suppressed_count != watch.suppressed ||
        sink.overflow_count != watch.overflow || sink.had_error != watch.had_error ||
        macros.unique_id_stack.size() != watch.unique_ids || macros.expansion_overflow ||
        control.expansion_exhausted || control.mexit_pending || control.pending_goto ||
        execution_halted(state) || state.progress.expansion_depth != 0 ||
        control.execution_steps < watch.steps ||
        !(repeat ? ran_as_settled_iterations(state, statement, watch)
                 : ran_as_settled_expansion(state, watch))) {
        return;
    }
    const std::optional<std::size_t> count = appended_only(state.model.sections, watch.sections);
    const std::int64_t index = statement_index(state, statement);
    SettledEncodings& settled = settled_of(state);
    if (!count || *count % 2 != 0 || *count > settled_byte_limit || index <= settled.last_kept ||
        index > std::numeric_limits<std::uint32_t>::max()) {
        return;
    }
    const std::size_t start = watch.sections.bytes + watch.sections.pending;
    keep_bytes(
        state, index,
        std::span<const std::uint8_t>(state.model.sections.text.bytes.data() + start, *count));
    SettledCall& call = settled.settled_calls.emplace_back();
    call.call.statement = static_cast<std::uint32_t>(index);
    call.call.text_size =
        static_cast<std::uint16_t>(state.progress.expansion_bytes - watch.expansion_bytes);
    call.call.statements = static_cast<std::uint16_t>(control.last_settled_list);
    if (repeat) {
        call.iterations =
            static_cast<std::uint16_t>(body_payload<RepeatBody>(statement.body)->count.int_value());
    }
    call.steps = control.execution_steps - watch.steps;
}

namespace {

// Encodes the line into the text section with its messages held back: the
// bytes it appended, when it reported nothing and appended only an even
// count within the kept-line limit; else nothing, with the sections as they
// were.
std::optional<std::span<const std::uint8_t>> encode_quietly(PassState& state,
                                                           const InstructionStatement& line,
                                                           const Diagnostics& sink) {
    const SectionMarks marks = mark_sections(state.model.sections);
    Diagnostics& held = settled_of(state).held;
    held.levels = sink.levels;
    EvalContext context = make_encode_context(state, true);
    const bool encoded =
        encode_for_target(state.settings.options.cpu, line, encode_target_of(state), context, held,
                          state.inputs.file_name);
    const std::optional<std::size_t> count =
        encoded && quiet(held) ? appended_only(state.model.sections, marks) : std::nullopt;
    if (!count || *count % 2 != 0 || *count > settled_byte_limit) {
        restore_sections(state.model.sections, marks);
        held = default_diagnostics();
        return std::nullopt;
    }
    return std::span<const std::uint8_t>(
        state.model.sections.text.bytes.data() + marks.bytes + marks.pending, *count);
}

// Pass 1, for an instruction that a macro expansion or a REPT body of the
// running top-level statement runs: its statement is met again in the final
// pass only through the expansion, so its bytes are not kept, but it is
// encoded as the final pass would. False (nothing changed) when it takes
// its ordinary steps.
bool settle_expanded_instruction(PassState& state, const Statement& statement,
                                 const InstructionStatement& line, const Diagnostics& sink) {
    SettledEncodings& settled = settled_of(state);
    if (statement.kind() != StatementKind::Instruction || !in_text_section(state.model.sections) ||
        state.settings.options.cpu == m68k::CpuKind::ColdFire ||
        !state.model.register_equates.empty() || !state.inputs.equr_names.empty() ||
        !state.settings.opsyn_aliases.empty() || is_vsync_word(line.mnemonic) ||
        settled.settings.empty()) {
        return false;
    }
    SettledKey key;
    if (!settled_line_key(line, key) || instruction_needs_reparse(state, line)) {
        return false;
    }
    // The bytes are those of the last settings row only. The row is
    // confirmed here for this line alone: the top-level statement, which
    // keeps nothing, voids the confirmation when it ends, and a statement
    // of the expansion that changes a setting is caught by the test, made
    // afresh for each line.
    if (!settings_hold(state, settled.settings.back())) {
        return false;
    }
    settled.confirmed_row = settled.settings.size() - 1;
    const Section& text = state.model.sections.text;
    if (text.overflowed || text.pending != 0) {
        return false;
    }
    if (!encode_quietly(state, line, sink)) {
        return false;
    }
    ++settled.final_expanded_lines;
    return true;
}

}  // namespace

namespace {

const PreparedLine* prepared_line(const SettledEncodings& settled, const Statement& statement) {
    for (const PreparedLine& line : settled.prepared) {
        if (line.statement == &statement) {
            return &line;
        }
    }
    return nullptr;
}

}  // namespace

void prepare_settled_line(PassState& state, const Statement& next) {
    // The entry of the statement running stays for it.
    std::array<PreparedLine, 2>& lines = settled_of(state).prepared;
    PreparedLine& prepared = lines[0].statement == settled_of(state).running ? lines[1] : lines[0];
    const auto* fields = body_payload<InstructionBody>(next.body);
    if (fields == nullptr || next.operands_in_text() ||
        state.settings.options.cpu == m68k::CpuKind::ColdFire || !state.inputs.equr_names.empty() ||
        !shortcut_enabled(Shortcut::Settled)) {
        prepared.statement = nullptr;
        return;
    }
    prepared.statement = &next;
    prepared.key.clear();
    const InstructionStatement line{fields->mnemonic, fields->size(), fields->operands,
                                    next.start, next.end, fields->target_follows()};
    prepared.settled = settled_line_key(line, prepared.key);
}

bool settle_instruction_in_pass1(PassState& state, const Statement& statement,
                                 const InstructionStatement& line, const Diagnostics& sink) {
    if (!shortcut_enabled(Shortcut::Settled)) {
        return false;
    }
    SettledEncodings& settled = settled_of(state);
    if (settled.running != nullptr && settled.running != &statement &&
        (state.progress.expansion_depth != 0 || state.progress.repeat_nesting != 0)) {
        return settle_expanded_instruction(state, statement, line, sink);
    }
    if (settled.running != &statement || statement.kind() != StatementKind::Instruction ||
        state.progress.expansion_depth != 0 || !in_text_section(state.model.sections) ||
        state.settings.options.cpu == m68k::CpuKind::ColdFire ||
        !state.model.register_equates.empty() || !state.inputs.equr_names.empty() ||
        !state.settings.opsyn_aliases.empty() || is_vsync_word(line.mnemonic)) {
        return false;
    }
    SettledKey own_key;
    const SettledKey* made = &own_key;
    const PreparedLine* prepared = prepared_line(settled, statement);
    if (prepared != nullptr && !prepared->key.name_passed_over()) {
        if (!prepared->settled) {
            return false;
        }
        made = &prepared->key;
    } else {
        own_key.read_names_in(&state);
        if (!settled_line_key(line, own_key)) {
            return false;
        }
    }
    const SettledKey& key = *made;
    const std::int64_t index = statement_index(state, statement);
    if (index <= settled.last_kept || index > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    // No line is parsed again here, so none is asked whether it would be:
    // with no EQUR anywhere in the source the parser knew no register
    // alias, and every register of a settled operand was read from its own
    // spelling, which the re-parse check accepts; with no register equate
    // yet and outside an expansion, a re-parse would read the line alike.
    // The final pass emits kept bytes only under the same conditions.
    const std::optional<std::span<const std::uint8_t>> encoded =
        encode_quietly(state, line, sink);
    if (!encoded) {
        return false;
    }
    keep_bytes(state, index, *encoded);
    if (key.name_count() != 0) {
        record_names(state, index, key);
    }
    give_back_operands(state, index, key);
    return true;
}

void note_equate_definition(PassState& state, std::string_view name, bool constant) {
    FlatNameMap<Symbol>& symbols = state.model.symbols.symbols;
    const FlatNameMap<Symbol>::Record* record = symbols.find_present(name);
    if (record == nullptr) {
        return;
    }
    const std::uint32_t reference = symbols.reference_of(*record);
    std::vector<std::uint64_t>& marks = settled_of(state).constant_equates;
    const std::size_t word = reference / 64;
    const std::uint64_t bit = std::uint64_t{1} << (reference % 64);
    if (word >= marks.size()) {
        if (!constant) {
            return;
        }
        marks.resize(std::max(word + 1, marks.size() * 2));
    }
    marks[word] = constant ? marks[word] | bit : marks[word] & ~bit;
}

void release_pass1_marks(SettledEncodings& settled) {
    std::vector<std::uint64_t>().swap(settled.constant_equates);
}

void begin_settled_reading(SettledEncodings& settled) {
    // Only pass 1 reads the marks (a pass 1 that did not reach the layout
    // leaves them behind).
    release_pass1_marks(settled);
    settled.read_data = nullptr;
    settled.read_end = 0;
    settled.read_chunk = 0;
    settled.read_at = 0;
    settled.read_count = 0;
    settled.read_statement = -1;
    settled.settings_at = 0;
    settled.confirmed_row = SettledEncodings::no_settled_row;
    settled.settled_running = false;
    settled.names_at = 0;
    read_next_entry(settled);
}

namespace {

// Moves the reading on to the entry of the statement at `index`: true when
// there is one.
bool settled_entry_at(SettledEncodings& settled, std::int64_t index) {
    if (settled.read_statement == no_statement || index < 0) {
        return false;
    }
    while (settled.read_statement < index) {
        read_next_entry(settled);
    }
    return settled.read_statement == index;
}

}  // namespace

bool has_settled_entry(PassState& state, const Statement& statement) {
    return settled_entry_at(settled_of(state), statement_index(state, statement));
}

std::span<const std::uint8_t> next_settled_bytes(PassState& state, std::int64_t index) {
    SettledEncodings& settled = settled_of(state);
    if (!settled_entry_at(settled, index) || !in_text_section(state.model.sections) ||
        settled.settings.empty()) {
        return {};
    }
    while (settled.settings_at + 1 < settled.settings.size() &&
           settled.settings[settled.settings_at + 1].first_statement <= index) {
        ++settled.settings_at;
    }
    if (settled.confirmed_row != settled.settings_at) {
        if (!settings_hold(state, settled.settings[settled.settings_at])) {
            return {};
        }
        settled.confirmed_row = settled.settings_at;
    }
    if (reads_names_at(settled, index) && !names_hold(state, index)) {
        return {};
    }
    return std::span(settled.read_data + settled.read_at, settled.read_count);
}

std::int64_t take_settled_stretch(PassState& state, std::int64_t first, std::int64_t end,
                                  std::vector<std::uint8_t>& bytes, std::size_t stretch) {
    SettledEncodings& settled = settled_of(state);
    for (std::int64_t index = first; index < end;) {
        // The first entry, and any where a new settings row begins, are
        // read with every check; the entries after it under the same row
        // only need to be there.
        const std::span<const std::uint8_t> head = next_settled_bytes(state, index);
        if (head.empty()) {
            // An entry the checks refuse cannot be emitted; a statement
            // without one ends the stretch.
            return settled.read_statement == index ? -1 : index;
        }
        std::int64_t last = end;
        if (settled.settings_at + 1 < settled.settings.size()) {
            last = std::min<std::int64_t>(
                last, settled.settings[settled.settings_at + 1].first_statement);
        }
        // Where kept lines read names, each entry is read with its check.
        if (!settled.names.empty()) {
            last = index + 1;
        }
        bytes.insert(bytes.end(), head.begin(), head.end());
        for (++index; index < last; ++index) {
            read_next_entry(settled);
            if (settled.read_statement != index) {
                return index;
            }
            const std::uint8_t* from = settled.read_data + settled.read_at;
            bytes.insert(bytes.end(), from, from + settled.read_count);
            if (bytes.size() >= stretch) {
                if (!section_fits(state.model.sections.text, bytes.size())) {
                    return -1;
                }
                emit_word_run(state.model.sections, bytes);
                bytes.clear();
            }
        }
    }
    return end;
}

bool emit_settled_instruction(PassState& state, const Statement& statement) {
    const std::span<const std::uint8_t> bytes =
        next_settled_bytes(state, statement_index(state, statement));
    if (bytes.empty() || !section_fits(state.model.sections.text, bytes.size())) {
        return false;
    }
    settled_of(state).settled_running = true;
    // In words, as the encoders emit them (a long is two words here: in the
    // text section, with room for all of it, that changes nothing).
    emit_word_run(state.model.sections, bytes);
    return true;
}

void release_settled_encodings(SettledEncodings& settled) {
    settled.stream.clear();
    settled.names.clear();
    std::vector<std::uint64_t>().swap(settled.constant_equates);
    std::vector<SettledSettings>().swap(settled.settings);
    begin_settled_reading(settled);
}

std::vector<std::uint32_t> settled_statements(const SettledEncodings& settled) {
    std::vector<std::uint32_t> indexes;
    std::int64_t index = -1;
    const SettledStream& stream = settled.stream;
    for (std::size_t chunk = 0; chunk < stream.chunk_count(); ++chunk) {
        const std::uint8_t* data = stream.chunk(chunk);
        const std::size_t end = stream.chunk_end(chunk);
        for (std::size_t at = 0; at < end && data[at] != 0;) {
            std::size_t count = 0;
            index += static_cast<std::int64_t>(read_head(data, at, count));
            indexes.push_back(static_cast<std::uint32_t>(index));
            at += count;
        }
    }
    return indexes;
}

void SettledStream::start_chunk() {
    if (!chunks_.empty() && used_ < chunk_bytes) {
        chunks_.back()[used_] = 0;
    }
    chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(chunk_bytes));
    used_ = 0;
}

void SettledStream::clear() noexcept {
    std::vector<std::unique_ptr<std::uint8_t[]>>().swap(chunks_);
    used_ = 0;
}

SectionMarks mark_sections(const SectionState& sections) {
    const Section& text = sections.text;
    SectionMarks marks{.bytes = text.bytes.size(),
            .reserved = text.reserved.size(),
            .relocs = text.relocs.size(),
            .counted_relocs = text.counted_relocs,
            .extra_offsets = text.extra_offsets.size(),
            .long_offsets = text.long_offsets.size(),
            .raw_reloc_offsets = sections.raw_reloc_offsets.size(),
            .name_arena = sections.name_arena.size(),
            .pending = text.pending,
            .alignment = text.alignment,
            .capture_state = sections.capture_state,
            .capture_pc = sections.capture_pc,
            .bss_nonzero_bytes = sections.bss_nonzero_bytes,
            .captured_slots = std::nullopt,
            .first_content_name = sections.first_content_name,
            .overflowed = text.overflowed,
            .section_touched = sections.section_touched,
            .section_advanced = sections.section_advanced,
            .address_wrapped = sections.address_wrapped};
    if (sections.capture_state != 0) {
        marks.captured_slots = sections.captured_slots;
    }
    return marks;
}

}  // namespace asm_core
