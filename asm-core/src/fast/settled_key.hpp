#pragma once

// What pass 1 reads of a line to settle it: whether each operand is of a
// settled shape, and the symbols it reads (see settled_encodings.hpp).

#include <array>
#include <cstddef>
#include <cstdint>

#include "asm-core/src/model/symbol_table.hpp"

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

// What was read of a line whose operands are all settled: the constant
// names it reads, and whether the final pass still reads its operands.
class SettledKey {
public:
    // Empties the key for another line.
    void clear() noexcept {
        keeps_operands_ = false;
        name_passed_over_ = false;
        name_count_ = 0;
        names_state_ = nullptr;
    }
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

private:
    static constexpr std::size_t name_capacity = 2;
    // Left unset until added, as the words are: a key is made per line.
    struct Name {
        FlatNameMap<Symbol>::Record* record;
        std::uint32_t reference;
        std::int32_t value;
    };

    bool keeps_operands_ = false;
    bool name_passed_over_ = false;
    std::uint8_t name_count_ = 0;
    PassState* names_state_ = nullptr;
    std::array<Name, name_capacity> names_;
};

}  // namespace asm_core
