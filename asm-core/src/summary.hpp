#pragma once

// The build summary of one assembled source or one linked executable:
// section sizes and where the bytes and the cycles went, per function and
// per costed CPU.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "680x0/src/decode/cpu_kind.hpp"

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

}  // namespace asm_core
