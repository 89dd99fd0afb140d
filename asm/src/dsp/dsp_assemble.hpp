#pragma once

// The DSP56000 assembler's one entry: preprocess, parse, run the passes and
// write the chosen output form, stopping after the first stage that leaves an
// error. Diagnostics of the parser and the passes come back at the file and
// line their text came from.

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "dsp-asm-core/src/dsp_diagnostics.hpp"
#include "dsp-asm-core/src/dsp_options.hpp"

namespace fs {
class FileSystem;
}

namespace asm_tool {

// The extensions (compared without regard to ASCII case) that mark a
// DSP56000 source, for the command line and the editor alike.
inline constexpr std::array<std::string_view, 5> kDspSourceExtensions{"asm56", "s56", "p56",
                                                                     "a56", "dsp"};

struct DspOutput {
    std::vector<std::uint8_t> bytes;  // empty with no_emit
    std::vector<dsp_asm_core::DspDiagnostic> warnings;
};

struct DspFailure {
    // No warnings among them but the last, which tells how many records
    // the limit suppressed, when it did.
    std::vector<dsp_asm_core::DspDiagnostic> errors;
};

// Include files are read through `file_system`; `file` names the source in
// diagnostics.
std::expected<DspOutput, DspFailure> assemble_dsp_source(std::string_view text,
                                                         std::string_view file,
                                                         const dsp_asm_core::DspOptions& options,
                                                         const fs::FileSystem& file_system);

// The output bytes or the errors; the warnings are dropped.
std::expected<std::vector<std::uint8_t>, std::vector<dsp_asm_core::DspDiagnostic>>
assemble_dsp_bytes(std::string_view text, std::string_view file,
                   const dsp_asm_core::DspOptions& options, const fs::FileSystem& file_system);

} // namespace asm_tool
