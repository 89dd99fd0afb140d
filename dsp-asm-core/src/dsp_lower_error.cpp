#include "dsp-asm-core/src/dsp_lower_error.hpp"

namespace dsp_asm_core {

std::string dsp_lower_error_text(const DspLowerError& error) {
    switch (error.kind) {
    case DspLowerErrorKind::UnknownMnemonic: return "unknown mnemonic '" + error.text + "'";
    case DspLowerErrorKind::UnsupportedForm: return "unsupported instruction form: " + error.text;
    case DspLowerErrorKind::BadOperands: return "bad operands: " + error.text;
    case DspLowerErrorKind::UnresolvedSymbol: return "unresolved symbol '" + error.text + "'";
    case DspLowerErrorKind::Encode:
        return "encode error: " + dsp56k::dsp_encode_error_text(error.encode);
    }
    return "bad operands: " + error.text;
}

} // namespace dsp_asm_core
