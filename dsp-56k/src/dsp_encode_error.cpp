/*
 * Builds the message text for an encode error, reading the chip only when the kind is
 * NotAvailableOn.
 */
#include "dsp-56k/src/dsp_encode_error.hpp"

#include <iterator>
#include <string_view>

namespace dsp56k {

std::string dsp_encode_error_text(const DspEncodeError& error) {
    switch (error.kind) {
    case DspEncodeErrorKind::NotAvailableOn: {
        constexpr std::string_view chips[] = {"DSP56000", "DSP56001", "DSP56002", "DSP56004"};
        // The enum value is the index, so the names must stay in DspChip order; a value past the
        // end reads as DSP56000.
        const auto chip = static_cast<std::size_t>(error.chip);
        return "instruction not available on " +
               std::string(chip < std::size(chips) ? chips[chip] : "DSP56000");
    }
    case DspEncodeErrorKind::InvalidOperand: return "invalid operand for instruction";
    case DspEncodeErrorKind::NotImplemented: return "encoding not yet implemented";
    }
    return "invalid operand for instruction";
}

} // namespace dsp56k
