/*
 * Splits integers into bytes by shifting, most significant byte first, and joins them again, so
 * the result depends neither on the host's byte order nor on the alignment of the buffer. The
 * store and load functions take a bare pointer, and the caller must provide two or four bytes
 * there; the append functions grow a vector instead.
 */
#pragma once

// Big-endian reads and writes of 16-, 24- and 32-bit fields in byte buffers: the
// byte order of every Atari and 680x0 file format.

#include <cstdint>
#include <vector>

namespace fs {

// The casts keep the low 8 bits of each shifted value: 0x1234 is stored as 0x12, 0x34.
inline void store_be16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

inline void store_be32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

inline void append_be16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// The low 24 bits: a DSP56000 word or address field.
inline void append_be24(std::vector<std::uint8_t>& out, std::uint32_t value) {
    // Bits 24 to 31 are dropped without notice: 0x01234567 appends 0x23, 0x45, 0x67.
    const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value)};
    out.insert(out.end(), bytes, bytes + 3);
}

inline void append_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    out.insert(out.end(), bytes, bytes + 4);
}

inline std::uint16_t load_be16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>((static_cast<std::uint32_t>(at[0]) << 8) | at[1]);
}

inline std::uint32_t load_be32(const std::uint8_t* at) {
    // Each byte is widened to unsigned before the shift; a plain byte would be promoted to signed
    // int, where 0x80 shifted by 24 doesn't fit.
    return (static_cast<std::uint32_t>(at[0]) << 24) | (static_cast<std::uint32_t>(at[1]) << 16) |
           (static_cast<std::uint32_t>(at[2]) << 8) | static_cast<std::uint32_t>(at[3]);
}

} // namespace fs
