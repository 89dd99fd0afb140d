#pragma once

// The cycle capture of an assembly: one row per statement of the final pass
// with what it emitted, where it stands and, for an instruction, its cycles
// on each costed CPU after the pairing saving. The listing, snapshot and
// summary writers read the rows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "680x0/src/decode/cpu_kind.hpp"
#include "680x0/src/decode/decoded_instruction.hpp"

namespace asm_core {

struct CycleRow {
    std::vector<std::uint8_t> bytes;    // empty when nothing was emitted, or in bss
    std::string scope;                  // the enclosing global label; empty before the first
    std::vector<std::uint32_t> cycles;  // per CPU of the capture, after the pairing saving
    std::string_view section_name;      // "text", "data" or "bss" (static text)
    std::uint32_t span_start = 0;       // the statement's offsets in the source text
    std::uint32_t span_end = 0;
    std::uint32_t address = 0;          // the location at the statement's start
    std::uint32_t pair_saving = 0;      // saved by pairing on the first CPU, 0 or 4
    bool section_directive = false;     // SECTION, TEXT, DATA and the like
    bool relocated = false;             // a relocation lies inside the instruction's bytes

    bool operator==(const CycleRow&) const = default;
};

struct CycleCapture {
    std::vector<m68k::CpuKind> cpus;  // never empty; the first one is the primary CPU
    std::vector<CycleRow> rows;       // in execution order
    // The last instruction met, for pairing; cleared by every statement that
    // is not a decodable instruction.
    std::optional<m68k::DecodedInstruction> previous;
};

}  // namespace asm_core
