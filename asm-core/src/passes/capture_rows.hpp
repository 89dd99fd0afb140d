#pragma once

// Recording the cycle capture during the final pass: one row per statement
// with its bytes, position and, for an instruction, its cycles on every
// costed CPU less what it saves by pairing with the instruction before it.
// Also the 68000 cycle count of single encoded instructions for the timing
// callback.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "680x0/src/decode/cpu_kind.hpp"
#include "asm-core/src/model/cycle_capture.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/passes/pass_state.hpp"

namespace asm_core {

// Installs a new capture; an empty list costs the target CPU of `options`.
void begin_cycle_capture(PassState& state, std::vector<m68k::CpuKind> cpus);

struct TakenCycleCapture {
    std::vector<CycleRow> rows;
    std::vector<m68k::CpuKind> cpus;
};

// Removes the capture from the state; none when none was installed.
std::optional<TakenCycleCapture> take_cycle_capture(PassState& state);

// Appends the row of a statement that has just run; `start` was taken with
// snapshot_position before it ran. False when no row was added.
bool capture_cycle_row(PassState& state, const Statement& statement, const PositionSnapshot& start);

// Puts the last `order.size()` rows, those of a run of equal-sized
// instructions rewritten in `order` (entry k of the run holds what stood at
// entry order[k]), into the order they now execute in: their addresses
// follow from the run's first one and their pairing savings are taken
// again from `previous`, the instruction met before the run.
void restate_reordered_rows(PassState& state, std::span<const std::size_t> order,
                            std::uint32_t size,
                            const std::optional<m68k::DecodedInstruction>& previous);

// The 68000 cycles of the instruction encoded in the current section from
// section offset `offset` at address `location`; none in bss, when nothing
// was emitted, or when the bytes are no 68000 instruction.
std::optional<std::uint32_t> instruction_cycle_note(const PassState& state, std::uint32_t offset,
                                                    std::uint32_t location);

// Queues that count at `location` for the timing callback; the location and
// section offset are the current section's before the instruction was
// encoded.
void note_instruction_cycles(PassState& state, std::uint32_t location, std::uint32_t offset);

}  // namespace asm_core
