#pragma once

// The program entry that the lod, dsp and cld writers record.

#include <cstdint>
#include <optional>
#include <string>

#include "dsp-asm-core/src/dsp_diagnostics.hpp"
#include "dsp-asm-core/src/dsp_image.hpp"
#include "dsp-asm-core/src/dsp_options.hpp"

namespace dsp_asm_core {

struct DspEntry {
    std::string name;
    std::uint32_t address = 0;

    friend bool operator==(const DspEntry&, const DspEntry&) = default;
};

// The symbol named by the entry option, else "Entry", else "Init", each only
// when its value is an address ($0000-$FFFF). An entry option naming a symbol
// whose value is no address warns and falls back to the other two.
std::optional<DspEntry> resolve_dsp_entry(const DspImage& image, const DspOptions& options,
                                          DspDiagnosticSink& sink);

} // namespace dsp_asm_core
