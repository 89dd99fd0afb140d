#pragma once

// The mixed 680x0 + DSP56000 pre-pass: every 680x0 source goes through it
// before the 680x0 assembler. A source without a DSP block opener comes back
// unchanged; otherwise each DSP block (between an opener and a CPU-switch
// closer) is assembled with the DSP56000 assembler and replaced by 680x0
// data lines and EQU lines for its labels, the 680x0 conditionals and macros
// around it followed through a host session, and the result comes with a
// map back to the source files and lines.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/assemble_options.hpp"
#include "asm-core/src/source_map.hpp"

namespace fs {
class FileSystem;
}

namespace asm_tool {

struct MixedSourceOutput {
    std::string text;  // the 680x0 text to assemble
    // Deprecation warnings in source order, then the include warnings.
    std::vector<std::string> warnings;
    // None when `text` is the source unchanged.
    std::optional<asm_core::SourceMap> source_map;
};

// A failure is one message (several lines joined by line feeds).
std::expected<MixedSourceOutput, std::string> assemble_mixed_source(
    std::string_view text, std::string_view file_name, const fs::FileSystem& files,
    const asm_core::AssembleOptions& options);

}  // namespace asm_tool
