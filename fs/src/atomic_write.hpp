#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "fs/src/io_error.hpp"

namespace fs {

class FileSystem;

// Writes `bytes` to `path` whole or not at all: into a temporary file in the
// target's folder, renamed over the target once every byte is down. On any
// failure the target keeps what it held and the temporary is removed.
//
// A target that exists and is not a regular file (a terminal, /dev/null, a
// FIFO) is written in place: renaming over it would replace the device. A
// symbolic link is written through, so the link stays a link. A backend that
// cannot make temporaries is written in place too.
std::expected<void, IoError> write_file_atomically(const FileSystem& fs, std::string_view path,
                                                   std::span<const std::uint8_t> bytes);

}  // namespace fs
