#pragma once

// The parser's sets of label names: which labels are defined (or may be) at
// the point a statement is parsed. Every label of a source goes in, so the
// set is flat: the names in one array, found through an open-addressed index
// of hash tags, with no allocation per name.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace asm_core {

// A label name as the label sets hold it: `.`-local labels carry the global
// label they belong to. Names and scopes are views into the source.
struct ScopedName {
    std::string_view scope;
    std::string_view name;  // without its leading '.'
    std::uint8_t has_scope = 0;
};

// Equal names have equal scope flags and are equal ignoring ASCII case, as
// are their scopes when they have one.
bool scoped_name_eq(const ScopedName& a, const ScopedName& b) noexcept;

// Equal for names that `scoped_name_eq` finds equal.
struct ScopedNameHash {
    std::uint64_t operator()(const ScopedName& name) const noexcept;
};

class LabelSet {
public:
    LabelSet() = default;
    LabelSet(std::initializer_list<ScopedName> names);

    // True when the name was not in the set.
    bool insert(const ScopedName& name);
    // True when the name was in the set.
    bool erase(const ScopedName& name);
    bool contains(const ScopedName& name) const;

    std::size_t size() const noexcept { return names_.size(); }
    bool empty() const noexcept { return names_.empty(); }

    // The names in no particular order.
    std::vector<ScopedName>::const_iterator begin() const noexcept { return names_.begin(); }
    std::vector<ScopedName>::const_iterator end() const noexcept { return names_.end(); }

private:
    static constexpr std::uint32_t no_name = 0xFFFFFFFFu;

    // The high half of the name's hash, compared before the name is, and
    // the name's place in `names_`.
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t index = no_name;
    };

    // The slot holding the name, or the empty slot where it would go.
    std::size_t probe(const ScopedName& name, std::uint64_t hash) const noexcept;
    std::size_t slot_of_index(std::uint32_t index) const noexcept;
    void grow();

    std::vector<ScopedName> names_;
    std::vector<std::uint64_t> hashes_;  // beside `names_`, for growing and removing
    std::vector<Slot> slots_;            // a power of two in size, or empty
};

} // namespace asm_core
