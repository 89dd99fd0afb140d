#pragma once

// Whether an encoded instruction, and each of its addressing modes, exists
// on the target CPU; and the wording that names the CPUs of an instruction
// class ("MC68020 or later", "one of MC68000/MC68010", "MC68030 only",
// "ColdFire only"). The check only reports, through the configurable
// cpu-availability category; the instruction stays encoded.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "680x0/src/decode/cpu_kind.hpp"
#include "680x0/src/decode/cpu_set.hpp"
#include "680x0/src/decode/instruction_class.hpp"

namespace asm_core {

struct Diagnostics;
struct InstructionStatement;
struct Operand;
struct Statement;

// One 680x0 CPU as availability texts name it.
struct CpuAvailabilityEntry {
    m68k::CpuKind kind;
    std::string_view name;  // "MC68000" ...
};

// The 68000 to the 68060, in that order.
std::span<const CpuAvailabilityEntry> cpu_availability_entries() noexcept;

// Indexes, from `start` on and ascending, of the entries whose CPU is in the
// set (ColdFire's bit is 9; none of the six entries is ColdFire).
std::vector<std::size_t> cpus_in_set(std::span<const CpuAvailabilityEntry> entries,
                                     m68k::CpuSet set, std::size_t start);

// "{first} or later" for a run that ends at the 68060, "{name} only" for one
// CPU, "one of {a/b/...}" otherwise, "ColdFire only" without a 680x0.
std::string availability_text(m68k::CpuSet set);
std::string cpu_availability_text(m68k::InstructionClass value);

// "M68000" .. "M68060", "ColdFire": the target as diagnostics name it.
std::string_view target_cpu_name(m68k::CpuKind cpu) noexcept;

// Reports, for the target `cpu`, an instruction class the CPU
// lacks ("'{}' requires {} (target is {})") and every operand whose
// addressing mode needs a 68020 or later ("addressing mode requires 68020
// or later (target is {})"). Nothing for a ColdFire target. Without a
// class given, the mnemonic is classified; EXTB needs a 68020 or later.
void check_instruction_availability(m68k::CpuKind cpu, const Statement& statement,
                                    std::optional<m68k::InstructionClass> instruction_class,
                                    Diagnostics& sink, std::string_view file);
void check_instruction_availability(m68k::CpuKind cpu, const InstructionStatement& statement,
                                    std::optional<m68k::InstructionClass> instruction_class,
                                    Diagnostics& sink, std::string_view file);

// Whether `check_instruction_availability` reports nothing for an
// instruction of the class, spelled `mnemonic`, with these operands, at
// `target`.
bool instruction_available(m68k::CpuKind target, std::string_view mnemonic,
                           std::span<const Operand> operands,
                           m68k::InstructionClass instruction_class);

// Its two halves: whether the target has the class, spelled `mnemonic`;
// and whether it has the addressing mode of each operand.
bool class_available(m68k::CpuKind target, std::string_view mnemonic,
                     m68k::InstructionClass instruction_class);
bool operands_available(m68k::CpuKind target, std::span<const Operand> operands);

} // namespace asm_core
