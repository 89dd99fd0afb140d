#pragma once

// The DSP56000 word encoder: one instruction record to its words.

#include <expected>

#include "dsp-56k/src/decode/dsp_words.hpp"
#include "dsp-56k/src/dsp_encode_error.hpp"
#include "dsp-56k/src/dsp_instruction.hpp"

namespace dsp56k {

// One instruction word, and for some forms an extension word, each holding 24
// bits. Parallel instructions go to encode_parallel_instruction; every other
// opcode is encoded from its operand payload. A register, mode, space or
// payload the form does not allow gives InvalidOperand.
std::expected<DspWords, DspEncodeError> encode_dsp_words(const DspInstruction& instruction) noexcept;

} // namespace dsp56k
