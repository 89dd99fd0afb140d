#pragma once

// Encodings of a source file that no dialect reads, refused before the
// bytes are decoded.

#include <cstdint>
#include <expected>
#include <span>

#include "fs/src/io_error.hpp"

namespace asm_core {

// InvalidData naming the encoding when the bytes start with a UTF-16
// byte-order mark (FF FE, FE FF): read as bytes, every other one a NUL that
// ends the source, such a file would assemble to nothing.
std::expected<void, fs::IoError> refuse_utf16(std::span<const std::uint8_t> bytes);

}  // namespace asm_core
