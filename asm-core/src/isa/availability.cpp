/*
 * Decides whether a target CPU has an instruction and its addressing modes, by testing the
 * target's bit in CPU masks. check_instruction_availability turns each miss into a diagnostic,
 * while instruction_available and its two halves answer the same question silently; both sides use
 * the same masks and must stay in agreement. A ColdFire target passes every test here. The wording
 * of a CPU set comes from availability_text, which reads the entry table by position.
 */
#include "asm-core/src/isa/availability.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "680x0/src/decode/instruction_form.hpp"
#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/src/isa/mnemonic_class.hpp"
#include "asm-core/src/isa/m68000_support.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/util/name_hash.hpp"
#include "asm-core/src/model/statement.hpp"

namespace asm_core {

namespace {

using m68k::CpuKind;
using m68k::CpuSet;

// The order is relied upon: availability_text takes neighbouring indexes for successive CPUs and
// the last entry for the end of an "or later" run.
constexpr std::array<CpuAvailabilityEntry, 6> availability_entries = {{
    {CpuKind::M68000, "MC68000"},
    {CpuKind::M68010, "MC68010"},
    {CpuKind::M68020, "MC68020"},
    {CpuKind::M68030, "MC68030"},
    {CpuKind::M68040, "MC68040"},
    {CpuKind::M68060, "MC68060"},
}};

// Bits of a CpuSet over the six 680x0 CPUs.
constexpr std::uint16_t all_680x0_cpus = 0x3F;
// 0x3C has bits 2 to 5 set: the 68020, 68030, 68040 and 68060.
constexpr std::uint16_t cpus_68020_up = 0x3C;

// A 680x0 kind is its own bit number, 0 to 5, whereas ColdFire has bit 9 in a CpuSet and not the
// place that follows the 68060.
unsigned cpu_bit(CpuKind kind) {
    return kind == CpuKind::ColdFire ? 9u : static_cast<unsigned>(kind);
}

// The addressing modes that need the 68020's extension formats.
std::uint16_t operand_cpu_mask(const Operand& operand) {
    switch (operand.kind()) {
    case OperandKind::Displacement: {
        auto hint = operand.written_size;
        // A displacement with no written size or with .W exists on every 680x0; .B or .L written
        // on it asks for the 68020's extension formats.
        return hint == m68k::OpSize::Byte || hint == m68k::OpSize::Long ? cpus_68020_up
                                                                        : all_680x0_cpus;
    }
    case OperandKind::Indexed:
        // A scale of 1 is the plain index of the 68000; a larger one needs the 68020.
        return operand_payload<IndexedOperand>(operand)->index.scale == 1 ? all_680x0_cpus
                                                                          : cpus_68020_up;
    case OperandKind::PcIndexed:
        return operand_payload<PcIndexedOperand>(operand)->index.scale == 1 ? all_680x0_cpus
                                                                            : cpus_68020_up;
    case OperandKind::BaseSuppressedIndexed:
    case OperandKind::MemoryIndirect:
    case OperandKind::MemoryIndirectPreIndexed: return cpus_68020_up;
    default: return all_680x0_cpus;
    }
}

} // namespace

std::span<const CpuAvailabilityEntry> cpu_availability_entries() noexcept {
    return availability_entries;
}

std::vector<std::size_t> cpus_in_set(std::span<const CpuAvailabilityEntry> entries, CpuSet set,
                                     std::size_t start) {
    std::vector<std::size_t> indexes;
    for (std::size_t i = start; i < entries.size(); ++i) {
        if (((set.bits >> cpu_bit(entries[i].kind)) & 1u) != 0) {
            indexes.push_back(i);
        }
    }
    return indexes;
}

// Words a set by its shape. Bits 0x3C give "MC68020 or later", bits 0x03 give "one of
// MC68000/MC68010", and a set without any of the six CPUs gives "ColdFire only".
std::string availability_text(CpuSet set) {
    std::vector<std::size_t> held = cpus_in_set(availability_entries, set, 0);
    if (held.empty()) {
        return "ColdFire only";
    }
    std::size_t last = availability_entries.size() - 1;
    // The held indexes ascend, so they have no gap exactly when the span from first to last equals
    // their number: {2,3,4,5} gives 5 - 2 + 1 = 4. With {2,3,5} the span is 4 for 3 entries, and
    // the CPUs are listed.
    bool run_to_end = held.back() == last && held.back() - held.front() + 1 == held.size();
    // Tested before the single-CPU case, so the 68060 alone reads "MC68060 or later".
    if (run_to_end) {
        return fmt::format("{} or later", availability_entries[held.front()].name);
    }
    if (held.size() == 1) {
        return fmt::format("{} only", availability_entries[held.front()].name);
    }
    std::string names;
    for (std::size_t index : held) {
        if (!names.empty()) {
            names += '/';
        }
        names += availability_entries[index].name;
    }
    return fmt::format("one of {}", names);
}

std::string cpu_availability_text(m68k::InstructionClass value) {
    return availability_text(m68k::lookup_class_cpus(value));
}

std::string_view target_cpu_name(CpuKind cpu) noexcept {
    // Indexed by the value of CpuKind, so the names must keep the order of the enumeration; a
    // value past the end gives "?".
    constexpr std::array<std::string_view, m68k::cpu_kind_count> names = {
        "M68000", "M68010", "M68020", "M68030", "M68040", "M68060", "ColdFire",
    };
    auto index = static_cast<std::size_t>(cpu);
    return index < names.size() ? names[index] : "?";
}

void check_instruction_availability(m68k::CpuKind cpu, const Statement& statement,
                                    std::optional<m68k::InstructionClass> instruction_class,
                                    Diagnostics& sink, std::string_view file) {
    // A statement that is not an instruction has nothing to check and is passed over.
    if (auto instruction = instruction_statement_of(statement)) {
        check_instruction_availability(cpu, *instruction, instruction_class, sink, file);
    }
}

bool instruction_available(CpuKind target, std::string_view mnemonic,
                           std::span<const Operand> operands,
                           m68k::InstructionClass instruction_class) {
    return class_available(target, mnemonic, instruction_class) &&
           operands_available(target, operands);
}

bool class_available(CpuKind target, std::string_view mnemonic,
                     m68k::InstructionClass instruction_class) {
    // The mask is asked for the class together with the spelling, since one spelling may need a
    // later CPU than the rest of its class.
    return target == CpuKind::ColdFire ||
           ((m68k::spelling_cpus(instruction_class, mnemonic).bits >> cpu_bit(target)) & 1u) != 0;
}

bool operands_available(CpuKind target, std::span<const Operand> operands) {
    if (target == CpuKind::ColdFire) {
        return true;
    }
    const auto target_bit = static_cast<std::uint16_t>(1u << cpu_bit(target));
    // Without operands this is true.
    return std::ranges::all_of(operands, [target_bit](const Operand& operand) {
        return (operand_cpu_mask(operand) & target_bit) != 0;
    });
}

void check_instruction_availability(m68k::CpuKind cpu, const InstructionStatement& statement,
                                    std::optional<m68k::InstructionClass> instruction_class,
                                    Diagnostics& sink, std::string_view file) {
    const CpuKind target = cpu;
    if (target == CpuKind::ColdFire) {
        return;
    }
    // When the mnemonic cannot be classified either, the class check is left out and the operands
    // are still checked.
    if (!instruction_class) {
        instruction_class = classify_mnemonic(statement.mnemonic, statement.size);
    }
    if (instruction_class) {
        const CpuSet cpus = m68k::spelling_cpus(*instruction_class, statement.mnemonic);
        if (((cpus.bits >> cpu_bit(target)) & 1u) == 0) {
            report(sink, ReportLevel::ByCategory, WarningCategory::CpuAvailability,
                   {file, statement.start, statement.end},
                   fmt::format("'{}' requires {} (target is {})",
                               ascii_upper_string(statement.mnemonic), availability_text(cpus),
                               target_cpu_name(target)));
        }
    }
    std::uint16_t target_bit = static_cast<std::uint16_t>(1u << cpu_bit(target));
    // Each operand is reported at its own span, so one instruction can give several diagnostics
    // beside the one for its class.
    for (const Operand& operand : statement.operands) {
        if ((operand_cpu_mask(operand) & target_bit) == 0) {
            report(sink, ReportLevel::ByCategory, WarningCategory::CpuAvailability,
                   {file, operand.span.start, operand.span.end},
                   fmt::format("addressing mode requires 68020 or later (target is {})",
                               target_cpu_name(target)));
        }
    }
}

} // namespace asm_core
