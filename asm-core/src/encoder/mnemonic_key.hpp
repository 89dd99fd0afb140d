#pragma once

// A mnemonic of up to eight bytes held in one number, so that the encoders'
// dispatch compares numbers instead of texts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace asm_core {

// The bytes in order from the most significant end, zero-padded: keys sort
// as their spellings do. An empty word and one longer than eight bytes have
// key 0, which no spelling of one to eight bytes has; so has a word holding
// a zero byte, which would otherwise share the key of its shorter prefix.
constexpr std::uint64_t mnemonic_key(std::string_view word) noexcept {
    if (word.empty() || word.size() > 8) {
        return 0;
    }
    std::uint64_t key = 0;
    for (const char c : word) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0) {
            return 0;
        }
        key = key << 8 | byte;
    }
    return key << (8 * (8 - word.size()));
}

// The key of a spelling written in the code, made while compiling.
consteval std::uint64_t mnemonic_literal(std::string_view word) {
    return mnemonic_key(word);
}

// The keys of a list of spellings, in its order.
template <std::size_t N>
consteval std::array<std::uint64_t, N> mnemonic_keys(const std::string_view (&words)[N]) {
    std::array<std::uint64_t, N> keys{};
    for (std::size_t i = 0; i < N; ++i) {
        keys[i] = mnemonic_key(words[i]);
    }
    return keys;
}

} // namespace asm_core
