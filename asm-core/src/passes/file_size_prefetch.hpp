#pragma once

// The sizes of the files that FILESIZE queries name, looked up before the
// statements that ask run: evaluation itself has no file access.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/model/eval_context.hpp"
#include "asm-core/src/model/statement.hpp"

namespace fs {
class FileSystem;
}

namespace asm_core {

struct PassState;

// Appends the file names of the FILESIZE queries in the statements'
// expressions: data values, counts, conditions, operands, and the bodies of
// repeats, loops and conditional arms.
void collect_file_size_names(std::span<const Statement> statements,
                             std::vector<std::string_view>& names);

// Appends the file names of the FILESIZE queries in one expression.
void collect_expression_file_size_names(const Expr& expression,
                                        std::vector<std::string_view>& names);

// Looks each name up through the include search (the directory of
// `file_name`, then the include directories) and stores its size, or none
// when no such file exists. A table shared with contexts is copied first.
void resolve_file_sizes(const fs::FileSystem& files, std::string_view file_name,
                        std::span<const std::string> include_dirs,
                        std::span<const std::string_view> names,
                        std::shared_ptr<const FileSizeMap>& table);

// Resolves the FILESIZE names of the statements that the cache does not
// hold yet under the current file and include directories; nothing without
// file access.
void prefetch_file_sizes(PassState& state, std::span<const Statement> statements);

} // namespace asm_core
