#pragma once

// The one door into the 680x0 assembler: a source text in memory becomes the
// bytes of the requested object container or raw image, with located
// diagnostics and the list of files it read. All reading goes through the
// given file system; nothing is written and nothing is printed.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/driver/assembly_output.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/model/size_opt.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/source/source_map.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace fs {
class FileSystem;
}

namespace asm_core {

std::expected<AssemblyOutput, AssemblyFailure> assemble_source(std::string_view source,
                                                               std::string_view file_name,
                                                               const AssembleOptions& options,
                                                               const fs::FileSystem& files);

struct PreparedIncludes;

// The same for a source whose includes a pre-pass has expanded already
// (see `expand_source_includes_unless`); null `prepared` expands them here.
// The prepared expansion is taken from.
std::expected<AssemblyOutput, AssemblyFailure> assemble_source(std::string_view source,
                                                               std::string_view file_name,
                                                               const AssembleOptions& options,
                                                               const fs::FileSystem& files,
                                                               PreparedIncludes* prepared);

// The output bytes alone.
std::expected<std::vector<std::uint8_t>, AssemblyFailure> assemble_to_bytes(
    std::string_view source, std::string_view file_name, const AssembleOptions& options,
    const fs::FileSystem& files);

// The lowering of a parsed source: branches to the next line are marked,
// and unless an OPSYN statement may rename mnemonics, the statement
// rewrites of the size optimisations are applied.
void lower_program(StatementList& statements, SizeOptFlags flags);

struct ExpandedSourceWithDependencies {
    std::string text;
    SourceMap map;
    std::vector<std::string> dependencies;  // ascending
};

// The first steps of an assembly alone: expand with the options' levels and
// the dialect's switches; on an error, the located diagnostics.
std::expected<ExpandedSourceWithDependencies, std::vector<Diagnostic>>
expand_includes_with_options(const fs::FileSystem& files, std::string_view text,
                             std::string_view file_name, const AssembleOptions& options);

} // namespace asm_core
