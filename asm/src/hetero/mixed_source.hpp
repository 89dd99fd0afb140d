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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/source/includes.hpp"
#include "asm-core/src/source/source_map.hpp"

namespace fs {
class FileSystem;
}

namespace asm_tool {

struct MixedSourceOutput {
    // The 680x0 text to assemble; left empty by
    // `assemble_mixed_source_keeping_source` when `unchanged`.
    std::string text;
    // Deprecation warnings in source order, then the include warnings.
    std::vector<std::string> warnings;
    // None when `text` is the source unchanged.
    std::optional<asm_core::SourceMap> source_map;
    // The source needs nothing of the pass: it is assembled as written.
    bool unchanged = false;
    // When `unchanged`, the include expansion the pass made of the source
    // to look at every included line, for the assembly to take instead of
    // making it again; none when the pass needed none.
    std::optional<asm_core::PreparedIncludes> includes;
};

// A failure is one message (several lines joined by line feeds).
std::expected<MixedSourceOutput, std::string> assemble_mixed_source(
    std::string_view text, std::string_view file_name, const fs::FileSystem& files,
    const asm_core::AssembleOptions& options);

// The same for a caller that keeps the source and assembles it as it is when
// the output is `unchanged`: the output's text is then left empty, so a large
// source is not copied.
std::expected<MixedSourceOutput, std::string> assemble_mixed_source_keeping_source(
    std::string_view text, std::string_view file_name, const fs::FileSystem& files,
    const asm_core::AssembleOptions& options);

// The pass for a caller that holds no assembler options of its own: the
// defaults with the given dialect, include directories and predefined
// symbols, assembling towards a raw image.
std::expected<MixedSourceOutput, std::string> assemble_mixed_with_options(
    std::string_view text, std::string_view file_name,
    std::span<const asm_core::PredefinedSymbol> definitions, const fs::FileSystem& files,
    asm_core::Dialect dialect, std::span<const std::string> include_paths);

// The same without include directories.
std::expected<MixedSourceOutput, std::string> assemble_mixed_in_dialect(
    std::string_view text, std::string_view file_name,
    std::span<const asm_core::PredefinedSymbol> definitions, const fs::FileSystem& files,
    asm_core::Dialect dialect);

// The same in the dialect Vasm.
std::expected<MixedSourceOutput, std::string> assemble_mixed_vasm(
    std::string_view text, std::string_view file_name,
    std::span<const asm_core::PredefinedSymbol> definitions, const fs::FileSystem& files);

// The Vasm form giving only the text to assemble (its warnings and source
// map dropped) or the failure message.
std::expected<std::string, std::string> assemble_mixed_text(
    std::string_view text, std::string_view file_name,
    std::span<const asm_core::PredefinedSymbol> definitions, const fs::FileSystem& files);

}  // namespace asm_tool
