#pragma once

// The address generation unit of the DSP56000: effective addresses of the
// register modes and the update of Rn under its modifier Mn (linear,
// reverse carry or modulo).

#include <cstdint>
#include <optional>

#include "dsp-56k/src/dsp_ea.hpp"
#include "dsp-56k/src/vm/dsp_machine_state.hpp"

namespace dsp56k {

struct DspAddressResult {
    std::uint16_t address = 0;  // the effective address
    // Rn after the update; none for the absolute and immediate modes.
    std::optional<std::uint16_t> register_value;
};

// The effective address of `ea`, performing its update of Rn. The register
// number is taken AND 7.
DspAddressResult update_dsp_address(DspMachineState& state, const DspEa& ea) noexcept;

// The value Rn would take after the update (the effective address for the
// modes without one, the value for the absolute and immediate modes);
// changes nothing.
std::uint16_t peek_dsp_address(const DspMachineState& state, const DspEa& ea) noexcept;

} // namespace dsp56k
