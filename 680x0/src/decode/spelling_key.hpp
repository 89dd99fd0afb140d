#pragma once

// The key of an instruction spelling: one 64-bit word that the instruction
// table and the assembler's mnemonic lookups both index by.

#include <cstdint>
#include <string_view>

namespace m68k {

// The key of a spelling: its bytes, upper-cased, most significant first and
// zero-padded to eight; 0 for an empty word or one longer than eight bytes.
// Keys sort as the spellings do.
constexpr std::uint64_t form_key(std::string_view word) noexcept {
    if (word.empty() || word.size() > 8) {
        return 0;
    }
    std::uint64_t key = 0;
    for (const char c : word) {
        auto byte = static_cast<unsigned char>(c);
        if (byte == 0) {
            return 0;
        }
        if (byte >= 'a' && byte <= 'z') {
            byte = static_cast<unsigned char>(byte - 'a' + 'A');
        }
        key = key << 8 | byte;
    }
    return key << (8 * (8 - word.size()));
}

} // namespace m68k
