#pragma once

// A mnemonic of up to eight bytes held in one number, so that the encoders'
// dispatch compares numbers instead of texts.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "680x0/src/decode/spelling_key.hpp"

namespace asm_core {

namespace mnemonic_key_detail {

inline constexpr std::uint64_t byte_ones = 0x0101010101010101u;
inline constexpr std::uint64_t byte_highs = byte_ones * 0x80u;

// The `size` bytes of a word (1 to 8) in one number, the first in the low
// byte, the rest zero: two loads that may overlap, without a loop.
inline std::uint64_t load_word(const char* bytes, std::size_t size) noexcept {
    if (size >= 4) {
        std::uint32_t head = 0;
        std::uint32_t tail = 0;
        std::memcpy(&head, bytes, sizeof head);
        std::memcpy(&tail, bytes + size - 4, sizeof tail);
        if constexpr (std::endian::native == std::endian::big) {
            head = std::byteswap(head);
            tail = std::byteswap(tail);
        }
        return std::uint64_t{head} | std::uint64_t{tail} << (8 * (size - 4));
    }
    const auto byte = [bytes](std::size_t i) {
        return std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    };
    return byte(0) | byte(size / 2) | byte(size - 1);
}

// The key of a loaded word: none when one of its `size` bytes is zero.
inline std::uint64_t key_of_loaded(std::uint64_t word, std::size_t size) noexcept {
    const std::uint64_t padded = size < 8 ? word | ~std::uint64_t{0} << (8 * size) : word;
    if (((padded - byte_ones) & ~padded & byte_highs) != 0) {
        return 0;
    }
    return std::byteswap(word);
}

// The bytes a to z of a loaded word turned to A to Z. With the top bit
// cleared, adding 0x80 - 'a' sets it in a byte from 'a' up and adding
// 0x80 - 'z' - 1 in one past 'z'; no sum carries into the next byte.
inline std::uint64_t upper_loaded(std::uint64_t word) noexcept {
    const std::uint64_t low = word & ~byte_highs;
    const std::uint64_t from_a = low + byte_ones * (0x80u - 'a');
    const std::uint64_t past_z = low + byte_ones * (0x80u - 'z' - 1u);
    const std::uint64_t lower = from_a & ~past_z & ~word & byte_highs;
    return word ^ (lower >> 2);
}

} // namespace mnemonic_key_detail

// The bytes in order from the most significant end, zero-padded: keys sort
// as their spellings do. An empty word and one longer than eight bytes have
// key 0, which no spelling of one to eight bytes has; so has a word holding
// a zero byte, which would otherwise share the key of its shorter prefix.
constexpr std::uint64_t mnemonic_key(std::string_view word) noexcept {
    if (word.empty() || word.size() > 8) {
        return 0;
    }
    if !consteval {
        using namespace mnemonic_key_detail;
        return key_of_loaded(load_word(word.data(), word.size()), word.size());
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
    if !consteval {
        using namespace mnemonic_key_detail;
        return key_of_loaded(upper_loaded(load_word(word.data(), word.size())), word.size());
    }
    return m68k::form_key(word);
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

// A quick answer to whether a key may be one of a list's: one bit for each
// pair of a first byte and a last byte (their low five bits) at a length
// (its low two bits). A key the filter refuses is in no list it was made
// from; one it lets through still needs the search. Most spellings are
// refused in a dozen instructions, where a search of a few hundred keys
// takes a hundred.
class KeyFilter {
public:
    template <std::size_t N>
    constexpr explicit KeyFilter(const std::array<std::uint64_t, N>& keys) noexcept {
        for (const std::uint64_t key : keys) {
            if (key != 0) {
                const Slot slot = slot_of(key);
                bits_[slot.row][slot.word] |= slot.bit;
            }
        }
    }

    constexpr bool may_hold(std::uint64_t key) const noexcept {
        if (key == 0) {
            return false;
        }
        const Slot slot = slot_of(key);
        return (bits_[slot.row][slot.word] & slot.bit) != 0;
    }

private:
    struct Slot {
        std::size_t row;
        std::size_t word;
        std::uint64_t bit;
    };

    // `key` is not 0: its first byte is set, and so is the byte before its
    // zero padding.
    static constexpr Slot slot_of(std::uint64_t key) noexcept {
        const auto padding = static_cast<std::size_t>(std::countr_zero(key)) / 8;
        const std::size_t length = 8 - padding;
        const auto last = static_cast<unsigned>(key >> (8 * padding) & 0x1F);
        const std::size_t group = (length - 1) & 3;
        return {static_cast<std::size_t>(key >> 56 & 0x1F), group >> 1,
                std::uint64_t{1} << ((group & 1) * 32 + last)};
    }

    std::array<std::array<std::uint64_t, 2>, 32> bits_{};
};

// Whether the filter lets every key of the list through, as it must.
template <std::size_t N>
constexpr bool filter_passes_all(const KeyFilter& filter, const std::array<std::uint64_t, N>& keys) {
    for (const std::uint64_t key : keys) {
        if (!filter.may_hold(key)) {
            return false;
        }
    }
    return true;
}

} // namespace asm_core
