/*
 * Builds the one-line message for a failed lowering, choosing a prefix by kind and filling in the
 * error's text; the encoder's own error is read for the Encode kind alone.
 */
#include "dsp-asm-core/src/dsp_lower_error.hpp"

namespace dsp_asm_core {

std::string dsp_lower_error_text(const DspLowerError& error) {
    switch (error.kind) {
    case DspLowerErrorKind::UnknownMnemonic: return "unknown mnemonic '" + error.text + "'";
    case DspLowerErrorKind::UnsupportedForm: return "unsupported instruction form: " + error.text;
    case DspLowerErrorKind::BadOperands: return "bad operands: " + error.text;
    case DspLowerErrorKind::UnresolvedSymbol:
        // Every name has a value, so something else failed.
        if (error.text.empty()) {
            return "expression cannot be evaluated (division by zero or unknown @-function)";
        }
        return "unresolved symbol '" + error.text + "'";
    case DspLowerErrorKind::Encode:
        // The encoder's general text would not name the instruction, so this kind is worded around
        // the mnemonic in text.
        if (error.encode.kind == dsp56k::DspEncodeErrorKind::NotImplemented) {
            return "encode error: no form of " + error.text + " takes these operands";
        }
        return "encode error: " + dsp56k::dsp_encode_error_text(error.encode);
    }
    // Each case above returns, so only a kind outside the enumerators gets here.
    return "bad operands: " + error.text;
}

} // namespace dsp_asm_core
