#pragma once

#include <expected>
#include <string_view>

#include "fs/src/io_error.hpp"

namespace fs {

class FileSystem;

// InvalidInput "<path>: not a regular file" when the path, links followed,
// names something other than a regular file (a directory, a FIFO, a device,
// a terminal): reading one would block, steal another stream's bytes or
// never end. Nothing when it names a regular file or cannot be examined (a
// read then fails on its own).
std::expected<void, IoError> require_regular_file(const FileSystem& fs, std::string_view path);

}  // namespace fs
