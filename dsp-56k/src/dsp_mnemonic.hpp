#pragma once

// Recognition of DSP56000 instruction mnemonics, shared by the statement
// parser (its column-0 label rule), the preprocessor and the lowering.

#include <optional>
#include <string_view>

#include "dsp-56k/src/dsp_condition.hpp"
#include "dsp-56k/src/dsp_opcode.hpp"

namespace dsp56k {

// What a mnemonic names: a non-parallel opcode; Jcc, Jscc or Tcc with their
// condition; or Parallel with the data ALU operation (move names Move).
// `alu` is meaningful for Parallel only, `condition` for Jcc, Jscc and Tcc.
struct DspMnemonic {
    DspOpcode opcode = DspOpcode::Nop;
    DspAluOp alu = DspAluOp::Move;
    DspCondition condition = DspCondition::Cc;

    friend constexpr bool operator==(const DspMnemonic&, const DspMnemonic&) = default;
};

// The instruction a mnemonic names, matched without regard to ASCII case, or
// none. Exact words come first, so jsr, jset, jsclr, jsset and tst are never
// read as conditional forms; then js, j or t followed by a condition suffix.
std::optional<DspMnemonic> lookup_dsp_mnemonic(std::string_view word) noexcept;

} // namespace dsp56k
