#pragma once

// The products of a cycle capture: the text listing, the structured listing
// that the terminal renderer and the JSON report read, and the cycle
// snapshot, a tab-separated table of cycles per function for comparing
// builds. All pure functions of their inputs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "680x0/src/decode/cpu_kind.hpp"
#include "asm-core/src/model/cycle_capture.hpp"

namespace asm_core {

struct ListingLine {
    std::string opcodes;                        // every byte, "70 01"; empty without bytes
    std::vector<std::uint32_t> cycles_per_cpu;  // effective cycles, one per CPU
    std::string function;
    std::string line;                     // the source line, trailing white space removed
    std::optional<std::uint32_t> offset;  // the address, when the row has bytes or cycles
    std::optional<std::uint32_t> cycles;  // the first CPU's effective cycles
    std::optional<std::int32_t> pairing;  // the pairing saving, when the row has cycles
    std::string section;
    bool statement_flag = false;  // a section directive

    bool operator==(const ListingLine&) const = default;
};

struct ListingReport {
    std::string primary_cpu;  // "68000" for an empty CPU list
    std::vector<std::string> cpus;
    std::vector<ListingLine> lines;

    bool operator==(const ListingReport&) const = default;
};

// The text listing; `source` is the text the rows' offsets point into.
std::string write_listing(std::span<const CycleRow> rows, std::span<const m68k::CpuKind> cpus,
                          std::string_view source, bool with_summary);

ListingReport build_listing_report(std::span<const CycleRow> rows,
                                   std::span<const m68k::CpuKind> cpus, std::string_view source);

// "# re-rov cycle snapshot", the CPU header, then one line per function in
// byte order of the names.
std::string write_cycle_snapshot(std::span<const CycleRow> rows,
                                 std::span<const m68k::CpuKind> cpus);

// Upper-case hex bytes separated by one blank; " …" when more than `max`.
std::string format_hex_bytes(std::span<const std::uint8_t> bytes, std::size_t max);

// Runs of blanks and tabs outside quotes become one blank; leading and
// trailing ones disappear. Quoted parts are copied unchanged.
std::string collapse_blanks(std::string_view text);

// The line holding byte `offset` (clamped), trailing white space removed;
// empty when either end is not on a character boundary.
std::string_view source_line_at(std::string_view text, std::uint64_t offset);

using FunctionCycleSums = std::pair<std::string, std::vector<std::uint32_t>>;

// Cycle sums of the rows with cycles, per function ("(top level)" outside
// any), in order of first appearance; `cpu_count` sums each.
std::vector<FunctionCycleSums> group_cycles_by_function(std::span<const CycleRow> rows,
                                                        std::size_t cpu_count);

}  // namespace asm_core
