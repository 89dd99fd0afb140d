#pragma once

// Doors into the assembler for callers without a file system of their own:
// each call runs over a fresh, empty in-memory file system, so any file the
// source names is reported as not found.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/driver/assembly_output.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/source/source_loading.hpp"

namespace asm_core {

std::expected<AssemblyOutput, AssemblyFailure> assemble_in_memory(std::string_view source,
                                                                  std::string_view file_name,
                                                                  const AssembleOptions& options);

std::expected<std::vector<std::uint8_t>, AssemblyFailure> assemble_to_bytes_in_memory(
    std::string_view source, std::string_view file_name, const AssembleOptions& options);

ExpandedSource expand_source_includes_in_memory(std::string_view source,
                                                std::string_view file_name,
                                                std::span<const std::string> include_dirs,
                                                bool star_comments);

// Whether the word of a source line assembles as an instruction under the
// options; "vsync" never does.
bool assembles_as_instruction(std::string_view word, const AssembleOptions& options);

} // namespace asm_core
