#pragma once

// The host-frontier capture of a pass. Mixed 680x0 + DSP56000 assembly asks
// what the host knows at chosen points of its text: at a frontier label (the
// first capture there ends the run) or at checkpoints, given by statement
// offset in a watched text and by label name (every passage of the final
// pass captures and execution goes on). A capture holds the macros, the
// PUSHCPU/POPCPU marks executed since the last one and the visible symbols.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "asm-core/src/model/macro_table.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

struct PassState;
struct Statement;

// Symbol names with their 32-bit values.
using HostSymbolValues = NameMap<std::int32_t>;

struct HostDefinitions {
    std::vector<NamedMacro> macros;
    // One byte per PUSHCPU (0) or POPCPU (1) of the final pass since the
    // previous capture; empty when taken outside a capture.
    std::vector<std::uint8_t> marks;
    HostSymbolValues symbols;
};

// In a frontier run the id is 0; at a checkpoint it is the checkpoint's.
struct HostCapture {
    std::uint64_t id = 0;
    HostDefinitions definitions;
};

struct FrontierCapture {
    // Set in frontier mode; absent in checkpoint mode.
    std::optional<std::string> frontier_label;
    // The text the checkpoint offsets refer to; compared by identity.
    std::string_view watched_text;
    std::unordered_map<std::uint32_t, std::uint64_t> checkpoint_offsets;
    NameMap<std::uint64_t> checkpoint_labels;
    std::vector<std::uint8_t> marks;
    std::vector<HostCapture> captures;
};

// Every symbol's value by name; a symbol under the current scope is also
// listed under its name without the scope prefix. Register aliases and
// register lists are no values and are left out.
HostSymbolValues visible_symbol_names(const PassState& state);

// The macro definitions and visible symbols of the state, without marks.
HostDefinitions snapshot_frontier_definitions(const PassState& state);

// Whether a frontier run reached its label: nothing executes any more.
bool frontier_stop(const PassState& state) noexcept;

// The frontier and checkpoint tests before a statement runs: takes a
// capture where one is due and answers whether the statement is passed
// over (a checkpoint statement always is, and everything after a frontier
// label's capture).
bool frontier_passes_over(PassState& state, const Statement& statement, bool pass2);

// Records the mark of a PUSHCPU or POPCPU executed in the final pass.
void note_frontier_mark(PassState& state, const Statement& statement, bool pass2);

// The capture carried into a repeated run: the setup stays, captures and
// marks of the abandoned run go.
std::optional<FrontierCapture> carry_frontier_capture(std::optional<FrontierCapture>& capture);

} // namespace asm_core
