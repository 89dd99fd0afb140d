#pragma once

// The build summary of one assembled source or one linked executable:
// section sizes and where the bytes and the cycles went, per function and
// per costed CPU.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "680x0/src/decode/cpu_kind.hpp"
#include "asm-core/src/model/cycle_capture.hpp"

namespace asm_core {

// Only in the summary of a linked executable.
struct ExecutableSizes {
    std::uint32_t sym = 0;     // symbol table
    std::uint32_t reloc = 0;   // fixup table
    std::uint32_t binary = 0;  // the whole executable file

    bool operator==(const ExecutableSizes&) const = default;
};

struct FunctionCycles {
    std::string name;  // "(top level)" for code outside any function
    std::uint32_t bytes = 0;
    std::vector<std::uint32_t> cycles;  // one per CPU of the summary, same order

    bool operator==(const FunctionCycles&) const = default;
};

// Sums are 32-bit and wrap.
struct BuildSummary {
    std::uint32_t text = 0;
    std::uint32_t data = 0;
    std::uint32_t bss = 0;
    std::optional<ExecutableSizes> executable;
    std::vector<m68k::CpuKind> cpus;          // in costing order
    std::vector<std::uint32_t> total_cycles;  // one per CPU of `cpus`
    std::vector<FunctionCycles> functions;    // in order of first appearance

    bool operator==(const BuildSummary&) const = default;
};

// text + data + bss, wrapping.
constexpr std::uint32_t section_total(const BuildSummary& summary) noexcept {
    return summary.text + summary.data + summary.bss;
}

// Decimal with a comma between groups of three digits, counted from the
// right: 1234567 is "1,234,567".
std::string group_thousands(std::uint64_t value);

// Bytes and per-CPU cycles gathered for one function name.
struct CycleAccumulator {
    std::uint32_t bytes = 0;
    std::vector<std::uint32_t> cycles;
};
using CycleAccumulatorMap = std::unordered_map<std::string, CycleAccumulator>;

// Removes `name` from the map; its row only when it has bytes or cycles.
std::optional<FunctionCycles> take_nonzero_cycle_row(CycleAccumulatorMap& map,
                                                     const std::string& name);

// The summary of one assembled source from its capture rows, the three
// section sizes and the capture's CPU list. Functions without bytes and
// cycles are left out; code outside every function counts as "(top level)".
BuildSummary build_summary(std::span<const CycleRow> rows, std::uint32_t text, std::uint32_t data,
                           std::uint32_t bss, std::span<const m68k::CpuKind> cpus);

// "68000" .. "ColdFire", in list order.
std::vector<std::string> cpu_name_list(std::span<const m68k::CpuKind> cpus);

enum class TextAlign : std::uint8_t { Left = 0, Right = 1 };

struct TextTableLayout {
    std::vector<std::size_t> widths;  // characters
    std::vector<TextAlign> alignments;
};

// Two blanks, the cells padded to their widths and joined by two blanks,
// trailing blanks removed, a line end.
std::string render_text_row(std::span<const std::string> cells, const TextTableLayout& layout);

// Header, rule of U+2500, rows and, with a footer, the rule again and the footer.
std::string render_text_table(std::span<const std::string> headers,
                              std::span<const TextAlign> alignments,
                              std::span<const std::vector<std::string>> rows,
                              const std::optional<std::vector<std::string>>& footer);

// The plain-text report: title, sizes table, then the functions table (with
// with_functions and at least one function) or the per-CPU totals.
std::string summary_text(const BuildSummary& summary, std::string_view title, bool with_functions);

// One line of compact JSON: "sizes", "cpus", "total_cycles", "functions".
std::string summary_json_text(const BuildSummary& summary);

}  // namespace asm_core
