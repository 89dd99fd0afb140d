#include "asm-core/src/parse/operation_word_facts.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "680x0/src/fpu_predicates.hpp"
#include "asm-core/src/parse/block_directives.hpp"
#include "asm-core/src/parse/directives.hpp"

namespace asm_core {

namespace {

// A word of at most 16 bytes as two numbers and its length: equal keys are
// equal spellings, compared without a loop over the bytes.
struct WordKey {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::uint8_t length = 0;  // 0 in a slot never filled

    friend bool operator==(const WordKey&, const WordKey&) = default;
};

// The `count` bytes at `bytes` (1 to 8) as a number in memory order, the
// bytes past them zero. The loads overlap instead of copying a byte count
// known only at run time, which costs a call for every line, and none
// reads outside the word. Inlined into the memo's lookup for the same
// reason.
[[gnu::always_inline]] inline std::uint64_t packed_bytes(const char* bytes, std::size_t count) noexcept {
    static_assert(std::endian::native == std::endian::little);
    if (count >= 4) {
        std::uint32_t head = 0;
        std::uint32_t tail = 0;
        std::memcpy(&head, bytes, sizeof head);
        std::memcpy(&tail, bytes + count - 4, sizeof tail);
        return std::uint64_t{head} | (std::uint64_t{tail} << ((count - 4) * 8));
    }
    const auto byte = [bytes](std::size_t at) {
        return std::uint64_t{static_cast<unsigned char>(bytes[at])} << (at * 8);
    };
    return byte(0) | byte(count / 2) | byte(count - 1);
}

WordKey word_key(std::string_view written) noexcept {
    const std::size_t size = written.size();
    WordKey key;
    key.low = packed_bytes(written.data(), std::min<std::size_t>(size, 8));
    if (size > 8) {
        key.high = packed_bytes(written.data() + 8, size - 8);
    }
    key.length = static_cast<std::uint8_t>(size);
    return key;
}

constexpr std::size_t memo_slot_bits = 8;

std::size_t memo_slot(const WordKey& key) noexcept {
    const std::uint64_t mixed =
        (key.low * 0x9E3779B97F4A7C15ull) ^ (key.high * 0xC2B2AE3D27D4EB4Full) ^ key.length;
    return static_cast<std::size_t>(mixed >> (64 - memo_slot_bits));
}

struct MemoSlot {
    WordKey key;
    OperationWordFacts facts;
};

// One slot per hash: a word that meets another in its slot replaces it,
// which costs only a lookup in the tables the next time.
thread_local std::array<MemoSlot, std::size_t{1} << memo_slot_bits> memo;

} // namespace

OperationWordFacts find_operation_word_facts(std::string_view written) {
    static const OpsynAliasMap no_aliases;
    const SizeSplit split = split_size_suffix(written);
    OperationWordFacts facts;
    facts.keyword = upper_name_32(split.base);
    facts.size = split.size;
    facts.base_length = static_cast<std::uint32_t>(split.base.size());
    if (const std::optional<std::size_t> row = find_directive_row(facts.keyword)) {
        facts.tables.directive_row = static_cast<std::int16_t>(*row);
    }
    facts.tables.block_word = is_block_directive_word(facts.keyword);
    facts.tables.fpu_mnemonic = m68k::is_fpu_mnemonic(facts.keyword.view());
    facts.tables.mnemonic = is_mnemonic_word(no_aliases, facts.keyword);
    return facts;
}

const OperationWordFacts* operation_word_facts(std::string_view written) {
    if (written.empty() || written.size() > operation_word_memo_length) {
        return nullptr;
    }
    const WordKey key = word_key(written);
    MemoSlot& slot = memo[memo_slot(key)];
    if (!(slot.key == key)) {
        slot.facts = find_operation_word_facts(written);
        slot.key = key;
    }
    return &slot.facts;
}

} // namespace asm_core
