/*
 * Stores macro definitions by exact name and finds them by exact or case-insensitive name.
 * `macros_` holds the definitions, `keys_by_upper_name_` groups their keys by upper-cased form,
 * and `name_filter_` and `name_snapshot_` are derived from those keys. Functions that change the
 * definitions must update the index and the filter where keys change, and drop the snapshot at the
 * end. Lookups prefer an exact key and then take the first one in the upper-cased group.
 */
#include "asm-core/src/model/macro_table.hpp"

#include <algorithm>

#include "asm-core/src/model/macro_args.hpp"

namespace asm_core {

namespace {

std::string upper_cased(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) {
        c = to_ascii_upper(c);
    }
    return upper;
}

// Up to this many names are walked rather than hashed.
constexpr std::size_t few_macro_names = 8;

} // namespace

std::string_view strip_size_suffix(std::string_view name) noexcept {
    constexpr std::string_view suffix = ".size";
    if (name.size() >= suffix.size() &&
        equal_ignoring_ascii_case(name.substr(name.size() - suffix.size()), suffix)) {
        name.remove_suffix(suffix.size());
    }
    return name;
}

void define_macro(MacroTable& table, std::string_view name, MacroDef definition) {
    // The facts must be taken before the definition is moved into the map, and they overwrite
    // whatever the caller had set.
    definition.facts = scan_macro_body(definition.body);
    const std::string_view key = strip_size_suffix(name);
    auto it = table.macros_.find(key);
    if (it != table.macros_.end()) {
        // The key is unchanged, so the index and the filter already cover it, and it keeps its
        // place in its group.
        it->second = std::move(definition);
    } else {
        table.macros_.emplace(std::string(key), std::move(definition));
        // Keys that differ only in case live side by side: after "Foo" and "FOO" the group "FOO"
        // lists both in that order, and a call of "foo" uses "Foo".
        table.keys_by_upper_name_[upper_cased(key)].emplace_back(key);
        table.name_filter_ |= macro_name_filter_bit(key);
    }
    invalidate_macro_snapshot(table);
}

bool holds_macro_name(const MacroTable& table, std::string_view name) {
    // Every stored key is indexed under its upper-cased form, so an exact
    // key is found there too: one lookup answers both questions. A name
    // that passes the filter is mostly a call: among a few names a walk
    // finds it sooner than hashing the name does.
    if (table.keys_by_upper_name_.size() <= few_macro_names) {
        return std::ranges::any_of(table.keys_by_upper_name_, [name](const auto& entry) {
            return equal_ignoring_ascii_case(entry.first, name);
        });
    }
    return contains_upper_name(table.keys_by_upper_name_, name);
}

bool is_macro_name(const MacroTable& table, std::string_view name) {
    return find_macro(table, name) || equal_ignoring_ascii_case(name, "make_com");
}

const MacroDef* get_macro(const MacroTable& table, std::string_view key) {
    auto it = table.macros_.find(key);
    return it == table.macros_.end() ? nullptr : &it->second;
}

std::optional<std::string> resolve_macro_name(const MacroTable& table, std::string_view name) {
    if (contains_name(table.macros_, name)) {
        return std::string(name);
    }
    auto it = find_upper_name(table.keys_by_upper_name_, name);
    if (it == table.keys_by_upper_name_.end()) {
        return std::nullopt;
    }
    // `front` is valid because `erase_key` removes a group together with its last key.
    return it->second.front();
}

const MacroDef* find_macro_definition(const MacroTable& table, std::string_view name) {
    if (auto exact = table.macros_.find(name); exact != table.macros_.end()) {
        return &exact->second;
    }
    auto it = find_upper_name(table.keys_by_upper_name_, name);
    if (it == table.keys_by_upper_name_.end()) {
        return nullptr;
    }
    return get_macro(table, it->second.front());
}

// The key must be stored exactly as given, since neither search result is checked. It is read
// again after the map entry is gone, so it must not be a view of that entry's own key.
void MacroTable::erase_key(std::string_view key) {
    macros_.erase(macros_.find(key));
    auto it = find_upper_name(keys_by_upper_name_, key);
    std::vector<std::string>& keys = it->second;
    keys.erase(std::ranges::find(keys, key));
    if (keys.empty()) {
        keys_by_upper_name_.erase(it);
        // Several names can share a filter bit, so the bit of the removed name cannot simply be
        // cleared; the filter is rebuilt from the remaining groups. While the group still has a
        // key its bit stays needed.
        name_filter_ = 0;
        for (const auto& entry : keys_by_upper_name_) {
            name_filter_ |= macro_name_filter_bit(entry.first);
        }
    }
}

void remove_macro(MacroTable& table, std::string_view name) {
    if (contains_name(table.macros_, name)) {
        table.erase_key(name);
    } else if (auto key = resolve_macro_name(table, name)) {
        table.erase_key(*key);
    }
    invalidate_macro_snapshot(table);
}

void clear_macros(MacroTable& table) {
    table.macros_.clear();
    table.keys_by_upper_name_.clear();
    // With a zero filter `may_hold_name` rejects any name without a lookup.
    table.name_filter_ = 0;
    invalidate_macro_snapshot(table);
}

const MacroNameSnapshot& make_macro_name_snapshot(MacroTable& table) {
    auto names = std::make_shared<NameSet>();
    names->reserve(table.keys_by_upper_name_.size());
    for (const auto& entry : table.keys_by_upper_name_) {
        names->insert(entry.first);
    }
    // A new set is made each time instead of changing the old one, which other holders may still
    // share. The returned reference is to the table's own member, which the next change of the
    // definitions resets.
    table.name_snapshot_ = std::move(names);
    return table.name_snapshot_;
}

void invalidate_macro_snapshot(MacroTable& table) { table.name_snapshot_.reset(); }

std::size_t macro_count(const MacroTable& table) noexcept { return table.macros_.size(); }

std::vector<NamedMacro> copy_macro_definitions(const MacroTable& table) {
    std::vector<NamedMacro> copies;
    copies.reserve(table.macros_.size());
    for (const auto& [name, definition] : table.macros_) {
        copies.push_back({name, definition});
    }
    return copies;
}

} // namespace asm_core
