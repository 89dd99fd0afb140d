#pragma once

// Why a DSP56000 instruction statement has no words: its operands do not fit
// the instruction, a symbol has no value yet, or the encoder refused it.

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "dsp-56k/src/dsp_encode_error.hpp"

namespace dsp_asm_core {

enum class DspLowerErrorKind : std::uint8_t {
    UnknownMnemonic = 0,   // text: the mnemonic as written
    UnsupportedForm = 1,   // text: what is not supported
    BadOperands = 2,       // text: what is wrong
    UnresolvedSymbol = 3,  // text: the first symbol of the expression, or empty
    Encode = 4,            // `encode` says why; text: the mnemonic as written
};

struct DspLowerError {
    DspLowerErrorKind kind = DspLowerErrorKind::BadOperands;
    std::string text;
    dsp56k::DspEncodeError encode;

    static DspLowerError bad_operands(std::string text) {
        return {DspLowerErrorKind::BadOperands, std::move(text), {}};
    }
    static DspLowerError unsupported(std::string text) {
        return {DspLowerErrorKind::UnsupportedForm, std::move(text), {}};
    }

    friend bool operator==(const DspLowerError&, const DspLowerError&) = default;
};

// The failure a lowering step returns when its operands do not fit.
inline std::unexpected<DspLowerError> bad_operands(std::string text) {
    return std::unexpected(DspLowerError::bad_operands(std::move(text)));
}

// The message the passes report: "unknown mnemonic 'foo'", "unsupported
// instruction form: L: space here", "bad operands: ...", "unresolved symbol
// 'x'", "encode error: invalid operand for instruction", "encode error: no
// form of add takes these operands".
std::string dsp_lower_error_text(const DspLowerError& error);

} // namespace dsp_asm_core
