#include "asm-core/src/parse/label_set.hpp"

#include <bit>
#include <cassert>
#include <cstring>

#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

namespace {

// Eight bytes with their ASCII capitals made small letters; every other
// byte, those above 0x7F included, unchanged.
constexpr std::uint64_t lower_ascii_word(std::uint64_t w) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    const std::uint64_t low7 = w & (0x7F * ones);
    // The top bit of each byte: set where the byte's low seven bits are at
    // least 'A', and where they are above 'Z'.
    const std::uint64_t from_a = low7 + (0x80 - 'A') * ones;
    const std::uint64_t past_z = low7 + (0x80 - 'Z' - 1) * ones;
    const std::uint64_t capital = (from_a ^ past_z) & ~w & (0x80 * ones);
    return w | (capital >> 2);
}

// The text's bytes folded in eight at a time, case-folded; the length goes
// in too, so that a shorter text is no prefix of a longer one's hash.
std::uint64_t fold_text(std::uint64_t hash, std::string_view text) noexcept {
    const char* p = text.data();
    std::size_t n = text.size();
    hash = mix_hash_bits(hash ^ (n * 0x9E3779B97F4A7C15ull));
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        hash = mix_hash_bits(hash ^ lower_ascii_word(w));
        p += 8;
        n -= 8;
    }
    if (n > 0) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, n);
        hash = mix_hash_bits(hash ^ lower_ascii_word(w) ^ 0xA5);
    }
    return hash;
}

static_assert(lower_ascii_word(0x4041425A5B617A7Full) == 0x4061627A5B617A7Full);
static_assert(lower_ascii_word(0xC1DAC0DB00000000ull) == 0xC1DAC0DB00000000ull);

} // namespace

bool scoped_name_eq(const ScopedName& a, const ScopedName& b) noexcept {
    if (a.has_scope != b.has_scope || !equal_ignoring_ascii_case(a.name, b.name)) {
        return false;
    }
    return a.has_scope == 0 || equal_ignoring_ascii_case(a.scope, b.scope);
}

std::uint64_t ScopedNameHash::operator()(const ScopedName& name) const noexcept {
    std::uint64_t hash = fold_text(0xCBF29CE484222325ull ^ name.has_scope, name.name);
    if (name.has_scope != 0) {
        hash = fold_text(hash ^ 0xFF, name.scope);
    }
    return hash;
}

namespace {

constexpr unsigned address_bits = 48;
constexpr std::uint64_t address_mask = (std::uint64_t{1} << address_bits) - 1;
// A kept name's length field: 15 bits, the top one of the word is the scope
// flag. The largest value marks a name kept whole in the side list.
constexpr std::uint64_t name_length_limit = 0x7FFF;
constexpr std::uint64_t scope_length_limit = 0xFFFF;
constexpr std::uint64_t scope_flag = std::uint64_t{1} << 63;

std::uint64_t pack_text(std::string_view text, std::uint64_t length_field) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(text.data());
    assert((address & ~address_mask) == 0);
    return (address & address_mask) | (length_field << address_bits);
}

std::string_view unpack_text(std::uint64_t bits, std::uint64_t length_field) noexcept {
    return {reinterpret_cast<const char*>(bits & address_mask), length_field};
}

} // namespace

LabelSet::LabelSet(std::initializer_list<ScopedName> names) {
    for (const ScopedName& name : names) {
        insert(name);
    }
}

LabelSet::Kept LabelSet::keep(const ScopedName& name) {
    const std::uint64_t flag = name.has_scope != 0 ? scope_flag : 0;
    if (name.name.size() >= name_length_limit || name.scope.size() > scope_length_limit) {
        long_names_.push_back(name);
        return {(name_length_limit << address_bits) | flag, long_names_.size() - 1};
    }
    return {pack_text(name.name, name.name.size()) | flag,
            pack_text(name.scope, name.scope.size())};
}

ScopedName LabelSet::name_at(std::size_t index) const noexcept {
    const Kept kept = names_[index];
    const std::uint64_t length = (kept.name >> address_bits) & name_length_limit;
    if (length == name_length_limit) {
        return long_names_[kept.scope];
    }
    return {unpack_text(kept.scope, kept.scope >> address_bits), unpack_text(kept.name, length),
            static_cast<std::uint8_t>((kept.name & scope_flag) != 0 ? 1 : 0)};
}

std::size_t LabelSet::probe(const ScopedName& name, std::uint64_t hash) const noexcept {
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot slot = slots_[i];
        if (slot.index == no_name || (slot.tag == tag && scoped_name_eq(name_at(slot.index), name))) {
            return i;
        }
    }
}

std::size_t LabelSet::slot_of_index(std::uint32_t index) const noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hashes_[index] & mask;
    while (slots_[i].index != index) {
        i = (i + 1) & mask;
    }
    return i;
}

// Doubles the index (16 slots at first) and enters every indexed name
// again, each under the tag its old slot holds; the index is kept at most
// three quarters full.
void LabelSet::grow() const {
    const std::size_t capacity = slots_.empty() ? 16 : slots_.size() * 2;
    std::vector<Slot> old(capacity, Slot{});
    old.swap(slots_);
    const std::size_t mask = capacity - 1;
    for (const Slot slot : old) {
        if (slot.index == no_name) {
            continue;
        }
        std::size_t i = hashes_[slot.index] & mask;
        while (slots_[i].index != no_name) {
            i = (i + 1) & mask;
        }
        slots_[i] = slot;
    }
}

void LabelSet::settle() const {
    std::size_t kept = hashes_.size();
    for (std::size_t k = kept; k < names_.size(); ++k) {
        if ((kept + 1) * 4 > slots_.size() * 3) {
            grow();
        }
        const ScopedName name = name_at(k);
        const std::uint64_t hash = ScopedNameHash{}(name);
        const std::size_t i = probe(name, hash);
        if (slots_[i].index != no_name) {
            continue;  // a name added twice keeps its first place
        }
        names_[kept] = names_[k];
        slots_[i] = {static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(kept)};
        hashes_.push_back(static_cast<std::uint32_t>(hash));
        ++kept;
    }
    names_.resize(kept);
}

void LabelSet::add(const ScopedName& name) {
    names_.push_back(keep(name));
}

bool LabelSet::insert(const ScopedName& name) {
    settle();
    if ((names_.size() + 1) * 4 > slots_.size() * 3) {
        grow();
    }
    const std::uint64_t hash = ScopedNameHash{}(name);
    const std::size_t i = probe(name, hash);
    if (slots_[i].index != no_name) {
        return false;
    }
    slots_[i] = {static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(names_.size())};
    names_.push_back(keep(name));
    hashes_.push_back(static_cast<std::uint32_t>(hash));
    return true;
}

bool LabelSet::contains(const ScopedName& name) const {
    if (names_.empty()) {
        return false;
    }
    settle();
    return slots_[probe(name, ScopedNameHash{}(name))].index != no_name;
}

// The slot is emptied by moving later slots of its run back over it, so the
// index needs no marks for removed names; the last name moves into the
// removed name's place in `names_`.
bool LabelSet::erase(const ScopedName& name) {
    if (names_.empty()) {
        return false;
    }
    settle();
    std::size_t hole = probe(name, ScopedNameHash{}(name));
    const std::uint32_t removed = slots_[hole].index;
    if (removed == no_name) {
        return false;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t j = (hole + 1) & mask; slots_[j].index != no_name; j = (j + 1) & mask) {
        const std::size_t home = hashes_[slots_[j].index] & mask;
        // The slot at j may fill the hole unless its home lies cyclically
        // after the hole and at or before j.
        const bool home_between = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (!home_between) {
            slots_[hole] = slots_[j];
            hole = j;
        }
    }
    slots_[hole] = Slot{};
    const auto last = static_cast<std::uint32_t>(names_.size() - 1);
    if (removed != last) {
        slots_[slot_of_index(last)].index = removed;
        names_[removed] = names_[last];
        hashes_[removed] = hashes_[last];
    }
    names_.pop_back();
    hashes_.pop_back();
    return true;
}

} // namespace asm_core
