#pragma once

// A mnemonic of up to eight bytes held in one number, so that the encoders'
// dispatch compares numbers instead of texts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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

// The key of a word's ASCII upper-case spelling, made without copying the
// word: equal to the key of what `upper_name_32` gives for it.
constexpr std::uint64_t upper_mnemonic_key(std::string_view word) noexcept {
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

// Whether the spelling of a key begins with `prefix` (one to eight bytes).
constexpr bool key_begins_with(std::uint64_t key, std::string_view prefix) noexcept {
    if (prefix.empty() || prefix.size() > 8) {
        return false;
    }
    const std::uint64_t mask = ~std::uint64_t{0} << (8 * (8 - prefix.size()));
    return (key & mask) == mnemonic_key(prefix);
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

// The keys of a table's spellings, in the table's order; `spelling` reads a
// row's spelling.
template <typename Row, std::size_t N, typename Spelling>
constexpr std::array<std::uint64_t, N> table_keys(const std::array<Row, N>& rows,
                                                  Spelling spelling) {
    std::array<std::uint64_t, N> keys{};
    for (std::size_t i = 0; i < N; ++i) {
        keys[i] = mnemonic_key(spelling(rows[i]));
    }
    return keys;
}

// Whether every spelling has a key of its own and the keys ascend, so that a
// binary search finds each at its row.
template <std::size_t N>
constexpr bool keys_ascend(const std::array<std::uint64_t, N>& keys) {
    for (std::size_t i = 0; i < N; ++i) {
        if (keys[i] == 0 || (i > 0 && !(keys[i - 1] < keys[i]))) {
            return false;
        }
    }
    return true;
}

// The row of a key in ascending keys; none for key 0.
template <std::size_t N>
constexpr std::optional<std::size_t> find_key(const std::array<std::uint64_t, N>& keys,
                                              std::uint64_t key) noexcept {
    std::size_t low = 0;
    std::size_t high = N;
    while (key != 0 && low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (keys[middle] < key) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (key == 0 || low == N || keys[low] != key) {
        return std::nullopt;
    }
    return low;
}

// The row of a word in ascending keys; none for a word without a key.
template <std::size_t N>
constexpr std::optional<std::size_t> find_key_row(const std::array<std::uint64_t, N>& keys,
                                                  std::string_view word) noexcept {
    return find_key(keys, mnemonic_key(word));
}

} // namespace asm_core
