#pragma once

// The opcode classifier: one 16-bit opcode word and a CPU's features to an
// instruction class, from the first word alone. It does not consult
// availability: a word the CPU lacks still gets its class (MOVEP on
// ColdFire, for example), and the disassembler refuses it afterwards.

#include <cstdint>
#include <vector>

#include "680x0/src/decode/cpu_kind.hpp"
#include "680x0/src/decode/instruction_class.hpp"

namespace m68k {

InstructionClass classify_opcode(std::uint16_t word, CpuFeatures features) noexcept;

InstructionClass classify_opcode_for(std::uint16_t word, CpuKind cpu) noexcept;

// Entry w holds classify_opcode(w) under the kind's features, for all 65536
// words: the fast path for callers that classify many words for one CPU.
std::vector<InstructionClass> build_class_table(CpuKind cpu);

}  // namespace m68k
