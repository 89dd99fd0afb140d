#pragma once

// The parser's sets of label names: which labels are defined (or may be) at
// the point a statement is parsed. Every label of a source goes in, so the
// set is flat: the names in one array, found through an open-addressed index
// of hash tags, with no allocation per name. Names added without a question
// are indexed only once one is asked.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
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
    // A name as the set keeps it, in 16 bytes: its text's address in the low
    // 48 bits of a word and its length and scope flag in the top 16, the
    // scope's likewise. A name or scope too long for that is kept whole in
    // a side list, which the scope word then indexes.
    struct Kept {
        std::uint64_t name = 0;
        std::uint64_t scope = 0;
    };

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ScopedName;
        using difference_type = std::ptrdiff_t;
        using reference = ScopedName;

        Iterator() = default;
        Iterator(const LabelSet* set, std::size_t index) : set_(set), index_(index) {}

        ScopedName operator*() const { return set_->name_at(index_); }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++index_;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) {
            return a.index_ == b.index_;
        }

    private:
        const LabelSet* set_ = nullptr;
        std::size_t index_ = 0;
    };

public:
    LabelSet() = default;
    LabelSet(std::initializer_list<ScopedName> names);

    // True when the name was not in the set.
    bool insert(const ScopedName& name);
    // Puts the name in without saying whether it was there: a set nobody
    // asks anything (most sources never do) then builds no index, and a
    // name costs 16 bytes. The index is built when a question first needs it.
    void add(const ScopedName& name);
    // True when the name was in the set.
    bool erase(const ScopedName& name);
    bool contains(const ScopedName& name) const;

    std::size_t size() const {
        settle();
        return names_.size();
    }
    bool empty() const noexcept { return names_.empty(); }

    // The names in no particular order.
    Iterator begin() const {
        settle();
        return {this, 0};
    }
    Iterator end() const {
        settle();
        return {this, names_.size()};
    }

private:
    static constexpr std::uint32_t no_name = 0xFFFFFFFFu;

    // The high half of the name's hash, compared before the name is, and
    // the name's place in `names_`.
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t index = no_name;
    };

    Kept keep(const ScopedName& name);
    ScopedName name_at(std::size_t index) const noexcept;
    // The slot holding the name, or the empty slot where it would go.
    std::size_t probe(const ScopedName& name, std::uint64_t hash) const noexcept;
    std::size_t slot_of_index(std::uint32_t index) const noexcept;
    void grow() const;
    // Enters the names added since the index was last brought up to date,
    // dropping those already in the set.
    void settle() const;

    // The index and the names it holds are brought up to date on demand,
    // from const queries too.
    mutable std::vector<Kept> names_;
    mutable std::vector<std::uint32_t> hashes_;  // the low half of each indexed name's hash
    mutable std::vector<Slot> slots_;            // a power of two in size, or empty
    std::vector<ScopedName> long_names_;
};
} // namespace asm_core
