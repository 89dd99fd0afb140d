#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The Atari ST character set: bytes 0x00 to 0x7F are ASCII, bytes 0x80 to
// 0xFF show the characters of `atari_high_half`.
namespace atari_text {

// The characters of Atari ST bytes 0x80 to 0xFF, in byte order. No code point
// occurs twice, so the table can be read in both directions.
extern const std::array<char32_t, 128> atari_high_half;

// The Atari byte that shows a character: ASCII as itself, the high half by
// the table; none for a character the Atari set does not have (the caller
// chooses the fallback).
std::optional<std::uint8_t> atari_byte_for_char(char32_t cp);

// Atari bytes as readable UTF-8 for display: printable ASCII as itself, tab,
// line feed and carriage return as \t \n \r, the high half as its Atari
// character, every other control byte as \xHH.
std::string render_atari_bytes(std::span<const std::uint8_t> bytes);

}  // namespace atari_text
