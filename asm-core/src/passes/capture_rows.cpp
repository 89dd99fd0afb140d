/*
 * Keeps a per-statement record of the running pass in the pass state, and counts cycles by
 * decoding the bytes that were just emitted. A capture is installed, grows by one row after a
 * statement has run, may have its tail rewritten when a run of instructions was reordered, and is
 * finally moved out whole. The last decoded instruction is carried from row to row in the capture,
 * so rows must arrive in execution order for the pairing savings to come out right. The two cycle
 * note functions at the end do not touch the capture: they cost one instruction from the section's
 * bytes and queue the result.
 */
#include "asm-core/src/passes/capture_rows.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

#include "680x0/src/decode/disassembler.hpp"
#include "680x0/src/schedule.hpp"
#include "680x0/src/timing.hpp"
#include "asm-core/src/passes/execution_control.hpp"

namespace asm_core {

namespace {

std::string_view builtin_section_name(BuiltinSection selector) {
    static constexpr std::array<std::string_view, builtin_section_count> names = {"text", "data",
                                                                                  "bss"};
    // An index outside the table falls back to "text" instead of reading past the array.
    const std::size_t at = builtin_index(selector);
    return at < names.size() ? names[at] : names[0];
}

// Section bytes [from, to) with the pending reservation read as zeros,
// without copying the whole image.
std::vector<std::uint8_t> section_bytes_between(const Section& section, std::uint32_t from,
                                                std::uint32_t to) {
    // `to` must not be below `from`, since the unsigned difference would wrap to a huge size. With
    // 10 bytes stored, a request for [8, 14) gives six bytes: two copied and four left zero.
    std::vector<std::uint8_t> out(to - from, 0);
    const std::size_t stored = section.bytes.size();
    if (from < stored) {
        const std::size_t end = std::min<std::size_t>(to, stored);
        std::copy(section.bytes.begin() + from, section.bytes.begin() + static_cast<std::ptrdiff_t>(end),
                  out.begin());
    }
    return out;
}

// Relocations of the statement come last in the list; earlier ones lie
// before its start.
bool relocation_inside(const Section& section, std::uint32_t from, std::size_t count) {
    // Summed in 64 bits so that a range ending at the top of the 32-bit offsets does not wrap to a
    // small end.
    const std::uint64_t end = std::uint64_t{from} + count;
    for (auto it = section.relocs.rbegin(); it != section.relocs.rend(); ++it) {
        // The walk runs from the newest relocation back and can stop at the first one before the
        // range. For from 10 and count 4, an offset of 15 is passed over, 12 is a hit and 8 ends
        // the search.
        if (it->offset < from) break;
        if (it->offset < end) return true;
    }
    return false;
}

}  // namespace

void begin_cycle_capture(PassState& state, std::vector<m68k::CpuKind> cpus) {
    // Guarantees at least one CPU, which the later calls to `cpus.front()` depend on.
    if (cpus.empty()) cpus.push_back(state.settings.options.cpu);
    state.captures.cycle_capture = CycleCapture{std::move(cpus), {}, std::nullopt};
}

std::optional<TakenCycleCapture> take_cycle_capture(PassState& state) {
    if (!state.captures.cycle_capture) return std::nullopt;
    // Both lists are moved out before the reset destroys the capture, so a second call finds
    // nothing and returns none.
    TakenCycleCapture taken{std::move(state.captures.cycle_capture->rows),
                            std::move(state.captures.cycle_capture->cpus)};
    state.captures.cycle_capture.reset();
    return taken;
}

bool capture_cycle_row(PassState& state, const Statement& statement, const PositionSnapshot& start) {
    const StatementKind kind = statement.kind();
    // These kinds get no row, and the return comes before `previous` is touched, so the pairing
    // state passes over them unchanged.
    if (kind == StatementKind::ProgramFlags || kind == StatementKind::Repeat ||
        kind == StatementKind::Irp || kind == StatementKind::Irpc) {
        return false;
    }
    if (!state.captures.cycle_capture) return false;
    CycleCapture& capture = *state.captures.cycle_capture;

    const SectionState& sections = state.model.sections;
    const Section& section = current_section(sections);
    const std::uint32_t now = section_offset(sections);
    CycleRow row;
    // The start offset only means something in the section it was taken in. After a switch of
    // section, in BSS, or when the offset did not advance, the row keeps an empty byte list.
    if (sections.current_builtin == start.selector && start.selector != BuiltinSection::Bss &&
        now > start.offset) {
        row.bytes = section_bytes_between(section, start.offset, now);
    }

    // An instruction statement that left no bytes is handled like a non-instruction below and
    // breaks the pairing.
    const bool instruction = kind == StatementKind::Instruction && !row.bytes.empty();
    if (instruction) {
        const m68k::DecodedInstruction decoded = m68k::decode_emitted_instruction(
            row.bytes, start.address, capture.cpus.front(), false);
        if (decoded.status != m68k::DecodeStatus::Decoded) {
            // Bytes that do not decode still get a row, but without cycles, and the next
            // instruction has nothing to pair with.
            capture.previous.reset();
        } else {
            row.cycles.reserve(capture.cpus.size());
            for (m68k::CpuKind cpu : capture.cpus) {
                const std::uint32_t total = m68k::time_instruction(decoded, cpu).total;
                const std::uint32_t saving =
                    capture.previous ? m68k::compute_pair_bonus(*capture.previous, decoded, cpu) : 0;
                // The counts are unsigned, so a saving as large as the total or larger gives 0
                // instead of wrapping: 8 less 4 is 4, while 4 less 6 is 0.
                row.cycles.push_back(total > saving ? total - saving : 0);
            }
            // The row shows the saving for the first CPU only. It has to be computed before
            // `previous` is replaced by this instruction.
            row.pair_saving =
                capture.previous ? m68k::compute_pair_bonus(*capture.previous, decoded, capture.cpus.front()) : 0;
            capture.previous = decoded;
        }
        row.relocated = relocation_inside(section, start.offset, row.bytes.size());
    } else {
        // Two instructions pair only when no other row was added between them.
        capture.previous.reset();
    }

    // Scope and section name are read after the statement ran, the address from before it. A
    // section switch is therefore listed under the section it selects, at the address where it
    // began.
    row.scope = state.model.global_scope;
    row.section_name = builtin_section_name(sections.current_builtin);
    row.span_start = statement.start;
    row.span_end = statement.end;
    row.address = start.address;
    row.section_directive = kind == StatementKind::SectionSwitch || kind == StatementKind::NamedSection;
    capture.rows.push_back(std::move(row));
    return true;
}

void restate_reordered_rows(PassState& state, std::span<const std::size_t> order,
                            std::uint32_t size,
                            const std::optional<m68k::DecodedInstruction>& previous) {
    if (!state.captures.cycle_capture) return;
    CycleCapture& capture = *state.captures.cycle_capture;
    std::vector<CycleRow>& rows = capture.rows;
    // With fewer rows than the run has entries, the tail cannot be that run, and the rows stay as
    // they are.
    if (order.empty() || rows.size() < order.size()) return;
    const std::size_t first = rows.size() - order.size();
    const std::uint32_t base = rows[first].address;
    // The run is moved aside first because its slots are overwritten one by one. Each entry can be
    // moved out only once, so `order` must name each index from 0 to its length less one exactly
    // once.
    std::vector<CycleRow> run(std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(first)),
                              std::make_move_iterator(rows.end()));
    capture.previous = previous;
    for (std::size_t k = 0; k < order.size(); ++k) {
        CycleRow& row = rows[first + k];
        row = std::move(run[order[k]]);
        // With base 0x100, size 2 and order {2, 0, 1}, the rows that stood at 0x104, 0x100 and
        // 0x102 are now at 0x100, 0x102 and 0x104.
        row.address = base + static_cast<std::uint32_t>(k) * size;
        // Cycles and saving depend on the new neighbour and are counted afresh. Bytes, source
        // span, scope and the relocation flag travel with the row.
        row.cycles.clear();
        row.pair_saving = 0;
        const m68k::DecodedInstruction decoded = m68k::decode_emitted_instruction(
            row.bytes, row.address, capture.cpus.front(), false);
        if (decoded.status != m68k::DecodeStatus::Decoded) {
            capture.previous.reset();
            continue;
        }
        for (m68k::CpuKind cpu : capture.cpus) {
            const std::uint32_t total = m68k::time_instruction(decoded, cpu).total;
            const std::uint32_t saving =
                capture.previous ? m68k::compute_pair_bonus(*capture.previous, decoded, cpu) : 0;
            row.cycles.push_back(total > saving ? total - saving : 0);
        }
        row.pair_saving = capture.previous
                              ? m68k::compute_pair_bonus(*capture.previous, decoded, capture.cpus.front())
                              : 0;
        // After the loop this holds the last instruction of the new order, so the next captured
        // row pairs with what really precedes it.
        capture.previous = decoded;
    }
}

std::optional<std::uint32_t> instruction_cycle_note(const PassState& state, std::uint32_t offset,
                                                    std::uint32_t location) {
    const SectionState& sections = state.model.sections;
    const std::uint32_t end = section_offset(sections);
    if (offset >= end || sections.current_builtin == BuiltinSection::Bss) return std::nullopt;
    // At most one instruction's bytes, read without a heap copy; pending
    // reserve reads as zeros.
    const Section& section = current_section(sections);
    // Keeps the copy within the buffer and within what the section holds, even if the instruction
    // lies close to its end.
    const std::uint32_t stop = std::min<std::uint32_t>(end, offset + m68k::max_instruction_bytes);
    std::array<std::uint8_t, m68k::max_instruction_bytes> buffer{};
    const std::size_t stored = section.bytes.size();
    if (offset < stored) {
        std::copy(section.bytes.begin() + offset,
                  section.bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(stop, stored)),
                  buffer.begin());
    }
    const std::span<const std::uint8_t> bytes(buffer.data(), stop - offset);
    const m68k::DecodedInstruction decoded =
        m68k::decode_emitted_instruction(bytes, location, m68k::CpuKind::M68000, false);
    if (decoded.status != m68k::DecodeStatus::Decoded) return std::nullopt;
    return m68k::time_instruction(decoded, m68k::CpuKind::M68000).total;
}

// The location comes first here and the offset second, the reverse of instruction_cycle_note. Both
// are 32-bit integers, so swapped arguments would compile.
void note_instruction_cycles(PassState& state, std::uint32_t location, std::uint32_t offset) {
    // Without a hook nobody reads the note: skip the decode and the queue
    // entry (one per instruction of the final pass).
    if (!state.settings.options.timing_hook) return;
    if (const std::optional<std::uint32_t> cycles = instruction_cycle_note(state, offset, location)) {
        queue_cycle_note(state, location, *cycles);
    }
}

}  // namespace asm_core
