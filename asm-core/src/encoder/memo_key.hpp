#pragma once

// The key pass 1 finds the bytes of a settled line by in the memo of
// recent lines (see settled_encodings.hpp).

#include <array>
#include <cstddef>
#include <cstdint>

#include "asm-core/src/symbol_table.hpp"

namespace asm_core {

struct PassState;

// A symbol a kept line read as an immediate or a displacement, and the
// value pass 1 encoded the line with. The symbol is named by its record's
// reference in the symbol table, which holds the record while the table
// lives: 12 bytes, where a pointer took 16.
struct SettledName {
    std::uint32_t record = 0;  // FlatNameMap reference
    std::uint32_t statement = 0;
    std::int32_t value = 0;
};
static_assert(sizeof(SettledName) == 12);

// What decides the bytes of a line whose operands are all settled, in
// words: per operand its kind, small fields and the shape of its
// expression, and the expression, an integer alone as its value, any other
// in prefix order, a node to a word (an integer adding its value); then the
// word as spelled with its length, its size, the branch-follows mark and the
// operand count. Two lines with the same key encode alike under the same
// settings.
class MemoKey {
public:
    static constexpr std::size_t capacity = 8;
    static constexpr std::size_t mnemonic_limit = 12;

    // Each word is mixed in as it is put: the hash costs two operations a
    // word and no second walk.
    void put(std::uint64_t word) noexcept {
        if (size_ < capacity) {
            words_[size_] = word;
        }
        ++size_;
        mix_ = (mix_ ^ word) * hash_factor;
    }
    // Empties the key for another line (the words are left as they are:
    // only those put are read).
    void clear() noexcept {
        mix_ = 0;
        size_ = 0;
        keeps_operands_ = false;
        name_passed_over_ = false;
        name_count_ = 0;
        names_state_ = nullptr;
    }
    // Makes the key unusable (fits() is false).
    void spoil() noexcept { size_ = capacity + 1; }
    // A symbol the line reads, with the value its key holds: false when the
    // line reads more than the key keeps.
    bool add_name(FlatNameMap<Symbol>::Record* record, std::uint32_t reference,
                  std::int32_t value) noexcept {
        if (name_count_ == name_capacity) {
            return false;
        }
        names_[name_count_++] = {record, reference, value};
        return true;
    }
    std::uint8_t name_count() const noexcept { return name_count_; }
    // The pass state bare names are read in (a top-level line of pass 1),
    // or null, where a name is never settled.
    void read_names_in(PassState* state) noexcept { names_state_ = state; }
    PassState* names_state() const noexcept { return names_state_; }
    // Set when the key, reading no names, met a bare name where one is
    // read: read with names, the line may still be settled.
    void pass_over_name() noexcept { name_passed_over_ = true; }
    bool name_passed_over() const noexcept { return name_passed_over_; }
    SettledName name(std::size_t at) const noexcept {
        return {names_[at].reference, 0, names_[at].value};
    }
    FlatNameMap<Symbol>::Record& name_record(std::size_t at) const noexcept {
        return *names_[at].record;
    }
    // Set for an operand that the final pass reads even when it emits kept
    // bytes (see read_by_availability_check): the line keeps its operands.
    void keep_operands() noexcept { keeps_operands_ = true; }
    bool keeps_operands() const noexcept { return keeps_operands_; }
    // False when the key ran past its room: such a line is not looked up.
    bool fits() const noexcept { return size_ <= capacity; }
    std::uint32_t size() const noexcept { return size_; }
    std::uint64_t word(std::size_t at) const noexcept { return words_[at]; }

    // The slot is taken from the high bits. A product carries a word's bits
    // only upwards: the high half is folded down once before the last
    // product, so that every bit of every word reaches the high bits.
    std::uint64_t hash() const noexcept {
        std::uint64_t h = mix_ ^ size_;
        h ^= h >> 32;
        return h * hash_factor;
    }

private:
    static constexpr std::uint64_t hash_factor = 0x9E3779B97F4A7C15u;

    static constexpr std::size_t name_capacity = 2;
    // Left unset until added, as the words are: a key is made per line.
    struct Name {
        FlatNameMap<Symbol>::Record* record;
        std::uint32_t reference;
        std::int32_t value;
    };

    std::array<std::uint64_t, capacity> words_;
    std::uint64_t mix_ = 0;
    std::uint32_t size_ = 0;
    bool keeps_operands_ = false;
    bool name_passed_over_ = false;
    std::uint8_t name_count_ = 0;
    PassState* names_state_ = nullptr;
    std::array<Name, name_capacity> names_;
};

}  // namespace asm_core
