#pragma once

// Files read while the passes run: included sources (executed in place
// under their own name), binary files copied into the section, include
// directories and symbol files.

#include <optional>
#include <string>
#include <string_view>

#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

void execute_include(PassState& state, const Statement& statement, bool pass2,
                     Diagnostics& sink);
void execute_incbin(PassState& state, const Statement& statement, bool pass2, Diagnostics& sink);
void execute_incdir(PassState& state, const Statement& statement, bool pass2);
void execute_symbol_file(PassState& state, const Statement& statement, Diagnostics& sink);

// The path of a data file (INCBIN, symbol files): beside the current file,
// then in the main source's directory and each include directory, through
// the path map first; none when not found or without file access.
std::optional<std::string> find_data_file(const PassState& state, std::string_view written);

// The directory an INCDIR written in `file_name` adds: the text joined to
// that file's directory when the joined path exists, else the text.
std::string include_directory_entry(const PassState& state, std::string_view file_name,
                                    std::string_view written);

} // namespace asm_core
