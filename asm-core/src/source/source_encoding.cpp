/*
 * Turns away text that opens with a UTF-16 byte-order mark, so the caller gets an error naming the
 * encoding instead of going on to decode it.
 */
#include "asm-core/src/source/source_encoding.hpp"

#include <string_view>

#include <fmt/format.h>

namespace asm_core {

std::expected<void, fs::IoError> refuse_utf16(std::span<const std::uint8_t> bytes) {
    // A mark takes two bytes, so empty and one-byte input passes.
    if (bytes.size() < 2) return {};
    std::string_view name;
    if (bytes[0] == 0xFF && bytes[1] == 0xFE) name = "UTF-16 little-endian";
    if (bytes[0] == 0xFE && bytes[1] == 0xFF) name = "UTF-16 big-endian";
    if (name.empty()) return {};
    return std::unexpected(fs::IoError(
        fs::IoErrorKind::InvalidData,
        fmt::format("the text is {} (byte-order mark {:02X} {:02X}); save it as UTF-8 or "
                    "Atari text",
                    name, bytes[0], bytes[1])));
}

}  // namespace asm_core
