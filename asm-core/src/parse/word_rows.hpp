#pragma once

// Rows of a keyword table found by number instead of text: the first eight
// bytes of a word make one number, a small hash table of those numbers
// answers most misses at once, and only the rows sharing a word's number
// compare their whole spelling.

#include <algorithm>
#include <array>
#include <bit>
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

// The prefix numbers of a table sorted by spelling, and a hash table from
// each number to the first row that has it (rows sharing a number are
// neighbours in such a table).
template <std::size_t N>
struct WordRowIndex {
    static constexpr std::size_t slot_count = std::bit_ceil(N * 2);
    std::array<std::uint64_t, N> keys{};
    std::array<std::uint64_t, slot_count> slot_keys{};  // 0: an empty slot
    std::array<std::uint16_t, slot_count> slot_rows{};
};

constexpr std::size_t word_slot(std::uint64_t key, std::size_t slot_count) noexcept {
    const int bits = std::countr_zero(slot_count);
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// The index of a table sorted by spelling, with no empty spelling; `spelling`
// reads a row's spelling.
template <typename Row, std::size_t N, typename Spelling>
constexpr WordRowIndex<N> word_row_index(const std::array<Row, N>& rows, Spelling spelling) {
    static_assert(N > 0 && N < 65536);
    WordRowIndex<N> index;
    for (std::size_t row = 0; row < N; ++row) {
        const std::uint64_t key = word_prefix_key(spelling(rows[row]));
        index.keys[row] = key;
        if (row > 0 && index.keys[row - 1] == key) {
            continue;
        }
        std::size_t slot = word_slot(key, index.slot_count);
        while (index.slot_keys[slot] != 0) {
            slot = (slot + 1) % index.slot_count;
        }
        index.slot_keys[slot] = key;
        index.slot_rows[slot] = static_cast<std::uint16_t>(row);
    }
    return index;
}

// The row spelled `word`, whose prefix number `key` is; none when no row is.
template <typename Row, std::size_t N, typename Spelling>
constexpr std::optional<std::size_t> find_word_row_keyed(const WordRowIndex<N>& index,
                                                         const std::array<Row, N>& rows,
                                                         Spelling spelling, std::string_view word,
                                                         std::uint64_t key) noexcept {
    if (key == 0) {
        return std::nullopt;
    }
    std::size_t slot = word_slot(key, index.slot_count);
    while (index.slot_keys[slot] != key) {
        if (index.slot_keys[slot] == 0) {
            return std::nullopt;
        }
        slot = (slot + 1) % index.slot_count;
    }
    // Equal numbers mean equal first eight bytes, and equal lengths up to
    // eight then mean equal words: only longer words compare their rest.
    for (std::size_t row = index.slot_rows[slot]; row < N && index.keys[row] == key; ++row) {
        const std::string_view row_word = spelling(rows[row]);
        if (row_word.size() == word.size() &&
            (word.size() <= 8 || row_word.substr(8) == word.substr(8))) {
            return row;
        }
    }
    return std::nullopt;
}

// The row spelled `word`; none when no row is.
template <typename Row, std::size_t N, typename Spelling>
constexpr std::optional<std::size_t> find_word_row(const WordRowIndex<N>& index,
                                                   const std::array<Row, N>& rows,
                                                   Spelling spelling,
                                                   std::string_view word) noexcept {
    return find_word_row_keyed(index, rows, spelling, word, word_prefix_key(word));
}

} // namespace asm_core
