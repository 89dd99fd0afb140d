#pragma once

// Rows of a keyword table found by number instead of text: the first eight
// bytes of a word make one number, so a binary search compares numbers and
// only the rows sharing the number compare their whole spelling.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace asm_core {

// The first eight bytes, most significant first and zero-padded. For words
// in ascending byte order these numbers never descend.
constexpr std::uint64_t word_prefix_key(std::string_view word) noexcept {
    const std::size_t length = std::min<std::size_t>(word.size(), 8);
    if (length == 0) {
        return 0;
    }
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < length; ++i) {
        key = key << 8 | static_cast<unsigned char>(word[i]);
    }
    return key << (8 * (8 - length));
}

// The prefix numbers of a table's spellings, in the table's order; `spelling`
// reads a row's spelling.
template <typename Row, std::size_t N, typename Spelling>
constexpr std::array<std::uint64_t, N> word_prefix_keys(const std::array<Row, N>& rows,
                                                        Spelling spelling) {
    std::array<std::uint64_t, N> keys{};
    for (std::size_t i = 0; i < N; ++i) {
        keys[i] = word_prefix_key(spelling(rows[i]));
    }
    return keys;
}

// The row spelled `word` in a table sorted by spelling, given its prefix
// numbers; none when no row is.
template <typename Row, std::size_t N, typename Spelling>
constexpr std::optional<std::size_t> find_word_row(const std::array<std::uint64_t, N>& keys,
                                                   const std::array<Row, N>& rows,
                                                   Spelling spelling,
                                                   std::string_view word) noexcept {
    const std::uint64_t key = word_prefix_key(word);
    std::size_t row = static_cast<std::size_t>(std::ranges::lower_bound(keys, key) - keys.begin());
    for (; row < N && keys[row] == key; ++row) {
        if (spelling(rows[row]) == word) {
            return row;
        }
    }
    return std::nullopt;
}

} // namespace asm_core
