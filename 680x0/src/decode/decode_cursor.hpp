#pragma once

// The read position within the bytes of one instruction. Reads never fail:
// a word beyond the bytes given reads as 0 and the position still advances,
// so a truncated instruction decodes with zeros and is flagged by its length.

#include <cstdint>
#include <span>

namespace m68k {

struct DecodeCursor {
    std::span<const std::uint8_t> bytes;
    std::uint32_t position = 2;  // relative to the opcode word
    std::uint32_t address = 0;   // of the opcode word
};

// The big-endian word at the position; the position advances by 2.
inline std::uint16_t read_word(DecodeCursor& cursor) noexcept {
    const std::uint32_t at = cursor.position;
    cursor.position += 2;
    if (at > cursor.bytes.size() || cursor.bytes.size() - at < 2) return 0;
    return static_cast<std::uint16_t>((cursor.bytes[at] << 8) | cursor.bytes[at + 1]);
}

// Two words, high word first; the position advances by 4.
inline std::uint32_t read_long(DecodeCursor& cursor) noexcept {
    const std::uint32_t high = read_word(cursor);
    const std::uint32_t low = read_word(cursor);
    return (high << 16) | low;
}

inline std::int32_t sign_extend_word(std::uint16_t word) noexcept {
    return static_cast<std::int16_t>(word);
}

inline std::int32_t sign_extend_byte(std::uint16_t word) noexcept {
    return static_cast<std::int8_t>(word & 0xFFu);
}

}  // namespace m68k
