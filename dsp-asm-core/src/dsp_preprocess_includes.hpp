#pragma once

// Include files of the DSP56000 preprocessor: finding a file by its written
// name (exactly, then ignoring letter case and trying the usual extensions),
// refusing circular includes, and reading the file in a nested run.

#include <optional>
#include <string>
#include <string_view>

#include "dsp-asm-core/src/dsp_preprocess_state.hpp"

namespace dsp_asm_core {

// The path of the file an include names, searched in the including file's
// directory and then in the include directories; none when nothing fits.
std::optional<std::string> resolve_dsp_include(const DspPreprocessor& state,
                                               std::string_view name,
                                               std::string_view including_file);

// Whether two paths name the same entry component by component: repeated
// separators and "." components do not matter, letter case does.
bool same_dsp_path(std::string_view a, std::string_view b);

// An active include line: the file's lines go through the line loop nested.
void include_dsp_file(DspPreprocessor& state, std::string_view name, const DspSourceLine& at);

} // namespace dsp_asm_core
