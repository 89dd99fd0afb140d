#include "asm-core/src/encoder/settled_encodings.hpp"

#include <algorithm>
#include <cassert>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <tuple>

#include "asm-core/src/encoder/directive_helpers.hpp"
#include "asm-core/src/encoder/encode_context.hpp"
#include "asm-core/src/encoder/encoder_chain.hpp"
#include "asm-core/src/encoder/instruction_processor.hpp"
#include "asm-core/src/pass_state.hpp"
#include "asm-core/src/walk_stack.hpp"

namespace asm_core {

namespace {

constexpr std::int64_t no_statement = std::numeric_limits<std::int64_t>::max();
// The byte count of an entry is one byte; no instruction comes near it.
constexpr std::size_t settled_byte_limit = 254;

// Every setting but the two hooks. The binding names each member, so a
// setting added to PassSettings stops this from compiling until it is
// weighed here too.
auto encoding_settings(const PassSettings& settings) {
    const auto& [relax_passes, message_hook, timing_hook, size_opt_flags, cf_units, cf_fpu,
                 cf_isa, dos_date, dos_time, pic, opt_forward_branches, relax, elf_container,
                 elf_container_copy, raw_image, dri_object, gst_link_form, macro_letter_args,
                 pass_dialect_switch, plain_dialect, reserved_switch, reorder, raw_reloc_table,
                 fpu_kind, cpu, dialect] = settings;
    static_cast<void>(message_hook);
    static_cast<void>(timing_hook);
    return std::tie(relax_passes, size_opt_flags, cf_units, cf_fpu, cf_isa, dos_date, dos_time,
                    pic, opt_forward_branches, relax, elf_container, elf_container_copy,
                    raw_image, dri_object, gst_link_form, macro_letter_args, pass_dialect_switch,
                    plain_dialect, reserved_switch, reorder, raw_reloc_table, fpu_kind, cpu,
                    dialect);
}

// The bytes of the settings from size_opt_flags to dialect when they lie
// side by side without padding, as they do: every one of them counts.
constexpr std::size_t packed_settings_bytes =
    sizeof(PassSettings::size_opt_flags) + sizeof(PassSettings::cf_units) +
    sizeof(PassSettings::cf_fpu) + sizeof(PassSettings::cf_isa) + sizeof(PassSettings::dos_date) +
    sizeof(PassSettings::dos_time) + 15 * sizeof(std::uint8_t) + sizeof(PassSettings::cpu) +
    sizeof(PassSettings::dialect);

// The start of that run and whether it is packed; the compiler folds the
// check, and a layout with padding falls back to comparing member by member.
const unsigned char* packed_settings(const PassSettings& settings, bool& packed) {
    const auto* first = reinterpret_cast<const unsigned char*>(&settings.size_opt_flags);
    const auto* end = reinterpret_cast<const unsigned char*>(&settings.dialect) + 1;
    packed = static_cast<std::size_t>(end - first) == packed_settings_bytes;
    return first;
}

// Whether the state encodes as it did under `row`. This runs after every
// statement whose bytes were not kept: one comparison of the packed bytes
// stands in for two dozen member comparisons.
bool settings_hold(const PassState& state, const SettledSettings& row) {
    if (state.eval_flags != row.eval_flags || state.dialect != row.dialect ||
        state.options.relax_passes != row.options.relax_passes) {
        return false;
    }
    bool packed = false;
    const unsigned char* ours = packed_settings(state.options, packed);
    if (packed) {
        bool row_packed = false;
        const unsigned char* theirs = packed_settings(row.options, row_packed);
        return std::memcmp(ours, theirs, packed_settings_bytes) == 0;
    }
    return encoding_settings(state.options) == encoding_settings(row.options);
}

// The text section is current, outside an OFFSET block.
bool in_text_section(const SectionState& sections) {
    return !sections.current_named && sections.current_builtin == 0 && !sections.offset_block;
}

// An expression of integer literals under arithmetic, logical and
// selection operators: it evaluates to the same number wherever it stands.
bool numbers_only(const Expr& root) {
    WalkStack<const Expr*, 8> pending;
    pending.push(&root);
    while (!pending.empty()) {
        const Expr* node = pending.pop();
        switch (node->kind()) {
        case ExprKind::Int: break;
        case ExprKind::Unary:
        case ExprKind::HighWord:
        case ExprKind::LowByte: pending.push(&node->left()); break;
        case ExprKind::Binary:
            if (static_cast<unsigned>(node->binary_op()) >=
                static_cast<unsigned>(BinaryOp::StrSelect)) {
                return false;
            }
            pending.push(&node->left());
            pending.push(&node->right());
            break;
        default: return false;
        }
    }
    return true;
}

// Registers, register lists, (An), (An)+, -(An), and (d16,An) and
// immediates holding numbers only. Absolute addresses are left out: some
// settings turn them into PC-relative forms, which depend on the location.
bool settled_operand(const Operand& operand) {
    switch (operand.kind()) {
    case OperandKind::DataRegister:
    case OperandKind::AddressRegister:
    case OperandKind::StackPointer:
    case OperandKind::Indirect:
    case OperandKind::PostIncrement:
    case OperandKind::PreDecrement:
    case OperandKind::RegisterList: return true;
    case OperandKind::Displacement:
        return numbers_only(operand_payload<DisplacementOperand>(operand)->disp);
    case OperandKind::Immediate:
        return numbers_only(operand_payload<ImmediateOperand>(operand)->value);
    default: return false;
    }
}

// What an encoding may change in the sections, so that an attempt can be
// undone; and what must stay as it is for its bytes to be kept.
struct SectionMarks {
    std::size_t bytes = 0;
    std::size_t reserved = 0;
    std::size_t relocs = 0;
    std::size_t counted_relocs = 0;
    std::size_t extra_offsets = 0;
    std::size_t long_offsets = 0;
    std::size_t raw_reloc_offsets = 0;
    std::size_t name_arena = 0;
    std::uint32_t pending = 0;
    std::uint32_t alignment = 0;
    std::uint32_t capture_state = 0;
    std::uint32_t capture_pc = 0;
    std::uint32_t bss_nonzero_bytes = 0;
    // Only read while a capture is open.
    std::optional<std::array<RelocSlot, 2>> captured_slots;
    std::array<std::optional<std::uint32_t>, 3> first_content_name{};
    bool overflowed = false;
    bool section_touched = false;
    bool section_advanced = false;
    bool address_wrapped = false;
};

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
std::optional<std::size_t> appended_only(const SectionState& sections, const SectionMarks& marks) {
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

void append_leb128(std::vector<std::uint8_t>& stream, std::uint64_t value) {
    while (value >= 0x80) {
        stream.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    stream.push_back(static_cast<std::uint8_t>(value));
}

// Decodes the distance at `at` and moves past it; the stream's writer
// made it, so it is complete.
std::uint64_t read_leb128(const std::vector<std::uint8_t>& stream, std::size_t& at) {
    std::uint64_t value = 0;
    unsigned shift = 0;
    while (at < stream.size()) {
        const std::uint8_t byte = stream[at++];
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) break;
        shift += 7;
    }
    return value;
}

// Moves the reading to the entry after the current one (its count byte).
void read_next_entry(SettledEncodings& settled) {
    std::size_t at = settled.read_at;
    if (settled.read_statement >= 0) {
        at += 1 + static_cast<std::size_t>(settled.stream[at]);
    }
    if (at >= settled.stream.size()) {
        settled.read_at = settled.stream.size();
        settled.read_statement = no_statement;
        return;
    }
    settled.read_statement += static_cast<std::int64_t>(read_leb128(settled.stream, at));
    settled.read_at = at;
}

std::int64_t statement_index(const PassState& state, const Statement& statement) {
    const Statement* first = state.statements.data();
    if (first == nullptr || &statement < first || &statement >= first + state.statements.size()) {
        return -1;
    }
    return &statement - first;
}

void keep_bytes(PassState& state, std::int64_t index, std::size_t start, std::size_t count) {
    SettledEncodings& settled = state.settled;
    if (settled.confirmed_row == SettledEncodings::no_settled_row) {
        if (settled.settings.empty() || !settings_hold(state, settled.settings.back())) {
            settled.settings.push_back({static_cast<std::uint32_t>(index), state.options,
                                        state.eval_flags, state.dialect});
        }
        settled.confirmed_row = settled.settings.size() - 1;
    }
    settled.settled_running = true;
    append_leb128(settled.stream, static_cast<std::uint64_t>(index - settled.last_kept));
    settled.stream.push_back(static_cast<std::uint8_t>(count));
    const std::size_t at = settled.stream.size();
    settled.stream.resize(at + count);
    std::copy_n(state.sections.text.bytes.data() + start, count, settled.stream.data() + at);
    settled.last_kept = index;
}

// Whether the operand is checked against the target processor when its
// instruction is emitted: such an operand must stay for the final pass.
bool read_by_availability_check(const Operand& operand) {
    return operand.kind() == OperandKind::Displacement && operand.written_size.has_value() &&
           *operand.written_size != m68k::OpSize::Word;
}

// Gives back the operands of the statement at `index`, whose bytes pass 1
// has just kept, when no later step of this run reads them. The caller
// allows it only for settings under which the final pass reads them
// nowhere else (see operands_may_be_given_back).
void give_back_operands(PassState& state, std::int64_t index) {
    SettledEncodings& settled = state.settled;
    if (static_cast<std::uint64_t>(index) >= settled.releasable.size() || state.has_opsyn) {
        return;
    }
    const auto at = static_cast<std::size_t>(index);
    auto* fields = body_payload<InstructionBody>(settled.releasable[at].body);
    if (fields == nullptr || fields->operands.empty() ||
        std::ranges::any_of(fields->operands, read_by_availability_check)) {
        return;
    }
    // The final pass skips the given-back test for a statement with no kept
    // entry: operands go back only right after their bytes were kept.
    assert(settled.last_kept == index);
    if (settled.released.empty()) {
        settled.released.resize((settled.releasable.size() + 63) / 64);
    }
    settled.released[at / 64] |= std::uint64_t{1} << (at % 64);
    ++settled.released_count;
    fields->operands = OperandList{};
}

}  // namespace

bool operands_may_be_given_back(const PassState& state) {
    const PassSettings& base = state.base_options;
    return !state.has_opsyn && base.reorder == 0 && base.reserved_switch == 0 &&
           base.gst_link_form == 0 && !state.cycle_capture.has_value();
}

bool operands_given_back(const PassState& state, const Statement& statement) {
    const SettledEncodings& settled = state.settled;
    if (settled.released_count == 0) {
        return false;
    }
    const std::int64_t index = statement_index(state, statement);
    if (index < 0) {
        return false;
    }
    const auto at = static_cast<std::size_t>(index);
    return at / 64 < settled.released.size() && ((settled.released[at / 64] >> (at % 64)) & 1) != 0;
}

void begin_settled_recording(SettledEncodings& settled) {
    settled.stream.clear();
    settled.settings.clear();
    settled.running = nullptr;
    settled.last_kept = -1;
    begin_settled_reading(settled);
}

bool settle_instruction_in_pass1(PassState& state, const Statement& statement,
                                 const InstructionStatement& line, const Diagnostics& sink) {
    SettledEncodings& settled = state.settled;
    if (settled.running != &statement || statement.kind() != StatementKind::Instruction ||
        state.expansion_depth != 0 || !in_text_section(state.sections) ||
        state.options.cpu == m68k::CpuKind::ColdFire || !state.register_equates.empty() ||
        !state.equr_names.empty() || !state.opsyn_aliases.empty() ||
        is_vsync_word(line.mnemonic) || !std::ranges::all_of(line.operands, settled_operand)) {
        return false;
    }
    const std::int64_t index = statement_index(state, statement);
    if (index <= settled.last_kept || index > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    // With no register alias and outside an expansion, whether the line is
    // parsed again follows from its text alone: the final pass, which
    // emits kept bytes only under the same conditions, would not parse it
    // again either.
    if (instruction_needs_reparse(state, line)) {
        return false;
    }
    const SectionMarks marks = mark_sections(state.sections);
    Diagnostics& held = settled.held;
    held.levels = sink.levels;
    EvalContext context = make_encode_context(state, true);
    const bool encoded =
        encode_for_target(state.options.cpu, line, state, context, held, state.file_name);
    const std::optional<std::size_t> count =
        encoded && quiet(held) ? appended_only(state.sections, marks) : std::nullopt;
    if (!count || *count % 2 != 0 || *count > settled_byte_limit) {
        restore_sections(state.sections, marks);
        held = default_diagnostics();
        return false;
    }
    keep_bytes(state, index, marks.bytes + marks.pending, *count);
    give_back_operands(state, index);
    return true;
}

void begin_settled_reading(SettledEncodings& settled) {
    settled.read_at = 0;
    settled.read_statement = -1;
    settled.settings_at = 0;
    settled.confirmed_row = SettledEncodings::no_settled_row;
    settled.settled_running = false;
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
    return settled_entry_at(state.settled, statement_index(state, statement));
}

std::span<const std::uint8_t> next_settled_bytes(PassState& state, std::int64_t index) {
    SettledEncodings& settled = state.settled;
    if (!settled_entry_at(settled, index) || !in_text_section(state.sections) ||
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
    return std::span(settled.stream.data() + settled.read_at + 1,
                     settled.stream[settled.read_at]);
}

bool emit_settled_instruction(PassState& state, const Statement& statement) {
    const std::span<const std::uint8_t> bytes =
        next_settled_bytes(state, statement_index(state, statement));
    if (bytes.empty() || !section_fits(state.sections.text, bytes.size())) {
        return false;
    }
    state.settled.settled_running = true;
    // In words, as the encoders emit them (a long is two words here: in the
    // text section, with room for all of it, that changes nothing).
    emit_word_run(state.sections, bytes);
    return true;
}

void release_settled_encodings(SettledEncodings& settled) {
    std::vector<std::uint8_t>().swap(settled.stream);
    std::vector<SettledSettings>().swap(settled.settings);
    begin_settled_reading(settled);
}

std::vector<std::uint32_t> settled_statements(const SettledEncodings& settled) {
    std::vector<std::uint32_t> indexes;
    std::int64_t index = -1;
    for (std::size_t at = 0; at < settled.stream.size();) {
        index += static_cast<std::int64_t>(read_leb128(settled.stream, at));
        indexes.push_back(static_cast<std::uint32_t>(index));
        at += at < settled.stream.size() ? 1 + std::size_t{settled.stream[at]} : 0;
    }
    return indexes;
}

}  // namespace asm_core
