#pragma once

// The lines of the encoder tables, each with the target and dialect it is
// encoded for, so that whole assemblies can be run over them.

#include <string>
#include <vector>

#include "asm-core/src/model/assemble_options.hpp"

namespace asm_core::testing_support {

struct EncoderVector {
    std::string line;  // "mnemonic operands", as the tables write it
    m68k::CpuKind cpu = m68k::CpuKind::M68000;
    Dialect dialect = Dialect::Vasm;
    SizeOptFlags size_opts = 0;
    FpuKind fpu_kind = FpuKind::None;
};

// The 68000 / 68010 table.
std::vector<EncoderVector> m68000_encoder_vectors();
// The 68020 to 68060, PMMU, FPU and ColdFire table.
std::vector<EncoderVector> upper_level_encoder_vectors();

}  // namespace asm_core::testing_support
