#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace asm_core {

// A fixed, unseeded hash of a name's bytes. Maps and sets keyed by names use
// it so that their iteration order depends only on the names and the order of
// insertions, and is the same on every run and every host.
// Spreads every bit of `x` over the whole word; the name hashes fold their
// words in through it.
constexpr std::uint64_t mix_hash_bits(std::uint64_t x) noexcept {
    x ^= x >> 32;
    x *= 0xD6E8FEB86659FD93ull;
    x ^= x >> 32;
    x *= 0xD6E8FEB86659FD93ull;
    x ^= x >> 32;
    return x;
}

struct NameHash {
    using is_transparent = void;

    // Deliberately not noexcept: the standard library then keeps each key's
    // hash in its node, so walking a bucket compares stored hashes instead of
    // hashing every neighbouring key again.
    std::size_t operator()(std::string_view name) const {
        constexpr std::uint64_t mul = 0x9E3779B97F4A7C15ull;
        std::uint64_t h = 0x243F6A8885A308D3ull ^ (name.size() * mul);
        const char* p = name.data();
        std::size_t n = name.size();
        while (n >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            h = mix(h ^ w);
            p += 8;
            n -= 8;
        }
        if (n > 0) {
            h = mix(h ^ tail_word(p, n) ^ (static_cast<std::uint64_t>(n) << 56));
        }
        return static_cast<std::size_t>(mix(h));
    }

private:
    // The last 1 to 7 bytes as one word, as a copy of them into a zeroed word
    // would read. A copy of a variable length compiles to a byte loop through
    // the stack whose wide reload stalls; on little-endian hosts two loads
    // that may overlap give the same word (overlapping bytes are equal, so
    // OR-ing them changes nothing).
    static std::uint64_t tail_word(const char* p, std::size_t n) noexcept {
        if constexpr (std::endian::native == std::endian::little) {
            if (n >= 4) {
                std::uint32_t low;
                std::uint32_t high;
                std::memcpy(&low, p, 4);
                std::memcpy(&high, p + n - 4, 4);
                return low | (static_cast<std::uint64_t>(high) << ((n - 4) * 8));
            }
            const auto byte = [p](std::size_t i) {
                return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]));
            };
            return byte(0) | (byte(n / 2) << ((n / 2) * 8)) | (byte(n - 1) << ((n - 1) * 8));
        } else {
            std::uint64_t w = 0;
            std::memcpy(&w, p, n);
            return w;
        }
    }

    static constexpr std::uint64_t mix(std::uint64_t x) noexcept { return mix_hash_bits(x); }
};

// A hash of a name's bytes for an index whose order nothing reads (the
// flat name maps): a name of up to 16 bytes takes one wide multiply, where
// NameHash mixes each word twice. The fold brings the product's high half,
// which every byte reaches, down onto the low bits that pick a slot.
struct IndexNameHash {
    std::uint64_t operator()(std::string_view name) const noexcept {
        const char* p = name.data();
        std::size_t n = name.size();
        if (n <= 16) {
            std::uint64_t a = 0;
            std::uint64_t b = 0;
            if (n >= 8) {
                a = load(p, 8);
                b = load(p + n - 8, 8);
            } else if (n >= 4) {
                a = load(p, 4);
                b = load(p + n - 4, 4);
            } else if (n > 0) {
                a = byte(p, 0) << 16 | byte(p, n / 2) << 8 | byte(p, n - 1);
            }
            return fold(a ^ k0 ^ n, b ^ k1);
        }
        // Longer names: 16 bytes a step, the last step over the last 16.
        std::uint64_t h = n * k2;
        for (; n > 16; p += 16, n -= 16) {
            h = fold(load(p, 8) ^ k0 ^ h, load(p + 8, 8) ^ k1);
        }
        return fold(load(p + n - 16, 8) ^ k0 ^ h, load(p + n - 8, 8) ^ k1);
    }

private:
    static constexpr std::uint64_t k0 = 0xA0761D6478BD642Full;
    static constexpr std::uint64_t k1 = 0xE7037ED1A0B428DBull;
    static constexpr std::uint64_t k2 = 0x8EBC6AF09C88C6E3ull;

    // The product's two halves folded together.
    static std::uint64_t fold(std::uint64_t a, std::uint64_t b) noexcept {
        const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
        return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
    }
    // `size` (4 or 8) bytes as a number; the byte order of the host does
    // not matter, as nothing outside one run keeps a hash.
    static std::uint64_t load(const char* p, std::size_t size) noexcept {
        if (size == 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            return w;
        }
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    }
    static std::uint64_t byte(const char* p, std::size_t i) noexcept {
        return static_cast<unsigned char>(p[i]);
    }
};

template <typename Value>
using NameMap = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// Removes a name from a set or map without building a key string.
// A lookup by a view hashes the name even in an empty container (only a
// lookup by the key type skips an empty table), so the helpers below look at
// the size first: several of the sets they serve are empty in most runs.
template <typename Container>
bool erase_name(Container& container, std::string_view name) {
    if (container.empty()) {
        return false;
    }
    auto it = container.find(name);
    if (it == container.end()) {
        return false;
    }
    container.erase(it);
    return true;
}

template <typename Container>
bool contains_name(const Container& container, std::string_view name) {
    return !container.empty() && container.find(name) != container.end();
}

// One byte with an ASCII letter moved to the other case; every other byte,
// including those of multi-byte UTF-8 characters, unchanged.
constexpr char to_ascii_upper(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char to_ascii_lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A copy of the text with its ASCII letters upper-cased.
inline std::string ascii_upper_string(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = to_ascii_upper(c);
    }
    return upper;
}

// Equal when the bytes are equal with the ASCII letters A-Z and a-z folded
// together; no other case folding.
constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_ascii_lower(a[i]) != to_ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Looks a name up upper-cased in a set or map keyed by names in ASCII upper
// case. Names of usual length are folded on the stack, so the lookup
// allocates nothing.
template <typename Container>
auto find_upper_name(Container& upper_names, std::string_view name) {
    std::array<char, 64> buffer;
    if (name.size() > buffer.size()) {
        std::string upper(name);
        for (char& c : upper) {
            c = to_ascii_upper(c);
        }
        return upper_names.find(std::string_view(upper));
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        buffer[i] = to_ascii_upper(name[i]);
    }
    return upper_names.find(std::string_view(buffer.data(), name.size()));
}

template <typename Container>
bool contains_upper_name(const Container& upper_names, std::string_view name) {
    return find_upper_name(upper_names, name) != upper_names.end();
}

// The first eight bytes of a name as a number that orders as the bytes do,
// missing bytes counting as zero: names that differ there compare as
// numbers, and only names that tie on it need their texts compared.
inline std::uint64_t name_order_prefix(std::string_view name) noexcept {
    std::uint64_t prefix = 0;
    const std::size_t n = name.size() < 8 ? name.size() : 8;
    for (std::size_t i = 0; i < n; ++i) {
        prefix |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[i])) << (56 - 8 * i);
    }
    return prefix;
}

// Inserts a name into a set, allocating only when it is new.
inline bool insert_name(NameSet& set, std::string_view name) {
    if (set.find(name) != set.end()) {
        return false;
    }
    set.emplace(name);
    return true;
}

} // namespace asm_core
