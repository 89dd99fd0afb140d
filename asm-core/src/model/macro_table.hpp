#pragma once

// The macro definitions of one assembly pass with the state that macro
// expansion carries between invocations, and the macro-name queries that the
// pass driver, the parser and the expression evaluator ask.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

// The argument syntax a definition was made under.
enum class MacroArgStyle : std::uint8_t {
    StandardStyle = 0,
    MadmacStyle = 1,
    GasStyle = 2,
};

// What expanding a body needs to know of it as a whole: found once, when it
// is defined, instead of at every call.
struct MacroBodyFacts {
    bool backslash_references = false;  // as `body_has_backslash_references` tells
    bool crlf_lines = false;            // holds a CR LF
    bool size_placeholder = false;      // holds ".size" in some letter case
    bool narg_word = false;             // holds "NARG" or "narg"
    bool question_mark = false;         // holds a '?'
    // Holds no '@', and every backslash in it starts "\1".."\9": a call's
    // text then follows from the arguments (and the macros inlined in it).
    bool numbered_references_only = false;
};

struct MacroDef {
    std::string body;                               // body lines, normally ending in a line feed
    std::vector<std::string> params;                // parameter names in declaration order
    std::vector<std::optional<std::string>> defaults;  // may be shorter than params
    std::vector<std::string> locals;                // names declared by LOCAL in the body
    MacroArgStyle style = MacroArgStyle::StandardStyle;
    MacroBodyFacts facts;  // of `body`; `define_macro` sets them
};

// A definition with the name it is stored under.
struct NamedMacro {
    std::string name;
    MacroDef definition;
};

// Immutable set of all macro names in ASCII upper case, shared with parsers.
using MacroNameSnapshot = std::shared_ptr<const NameSet>;

// The filter bit of a name, equal for names equal ignoring ASCII case
// (letters differ only in bit 0x20, which is dropped from the two bytes
// mixed in).
inline std::uint64_t macro_name_filter_bit(std::string_view name) noexcept {
    if (name.empty()) {
        return 1;
    }
    const std::uint64_t first = static_cast<unsigned char>(name.front()) & 0xDFu;
    const std::uint64_t last = static_cast<unsigned char>(name.back()) & 0xDFu;
    const std::uint64_t mixed = (first << 40 | last << 32 | name.size()) * 0x9E3779B97F4A7C15ull;
    return std::uint64_t{1} << (mixed >> 58);
}

// The definitions are reachable only through the functions below, which keep
// the map, its index by upper-cased name and the cached snapshot in step.
class MacroTable {
public:
    std::vector<std::uint32_t> unique_id_stack;  // saved by "\@!", "\@?"; taken by "\@@"
    std::uint32_t invocation_counter = 0;  // expansions so far in this pass
    std::uint32_t nesting_depth = 0;       // nested calls being expanded inline
    std::uint32_t nested_expansions = 0;   // nested calls of the current top-level call
    bool lettered_arguments = false;       // "\a".."\z" are arguments 10..35
    bool expansion_overflow = false;       // an inline expansion hit a limit
    bool alternate_macro_mode = false;     // GNU-style bodies also take bare names

    // False for a name no stored key equals ignoring case, and so for most
    // instructions of a source with macros: asked for every instruction,
    // answered without a call or a hash.
    bool may_hold_name(std::string_view name) const noexcept {
        return name_filter_ != 0 && (name_filter_ & macro_name_filter_bit(name)) != 0;
    }

private:
    friend void define_macro(MacroTable&, std::string_view, MacroDef);
    friend bool holds_macro_name(const MacroTable&, std::string_view);
    friend const MacroDef* get_macro(const MacroTable&, std::string_view);
    friend std::optional<std::string> resolve_macro_name(const MacroTable&, std::string_view);
    friend const MacroDef* find_macro_definition(const MacroTable&, std::string_view);
    friend void remove_macro(MacroTable&, std::string_view);
    friend void clear_macros(MacroTable&);
    friend const MacroNameSnapshot& current_macro_names(MacroTable&);
    friend const MacroNameSnapshot& make_macro_name_snapshot(MacroTable&);
    friend void invalidate_macro_snapshot(MacroTable&);
    friend std::size_t macro_count(const MacroTable&) noexcept;
    friend std::vector<NamedMacro> copy_macro_definitions(const MacroTable&);

    void erase_key(std::string_view key);

    NameMap<MacroDef> macros_;  // keys compared byte for byte
    // Upper-cased name to the stored keys that fold to it, so that the
    // case-insensitive questions are one hash lookup.
    NameMap<std::vector<std::string>> keys_by_upper_name_;
    // Equals the key set of `keys_by_upper_name_` when present; every change
    // of the definitions drops it, so a snapshot handed out never changes.
    MacroNameSnapshot name_snapshot_;
    // One bit per stored key, picked by its length and its first and last
    // letters ignoring case (`macro_name_filter_bit`): a name whose bit is
    // clear is no macro. Empty exactly when no key is stored.
    std::uint64_t name_filter_ = 0;
};

// The name without a trailing ".size" (any letter case); ".size" alone gives
// the empty name.
std::string_view strip_size_suffix(std::string_view name) noexcept;

// Stores the definition under `strip_size_suffix(name)`, replacing one stored
// under exactly that key.
void define_macro(MacroTable& table, std::string_view name, MacroDef definition);

// `find_macro` for a name `may_hold_name` lets through.
bool holds_macro_name(const MacroTable& table, std::string_view name);

// True when the exact key is stored, else when some key equals the name
// ignoring ASCII case.
inline bool find_macro(const MacroTable& table, std::string_view name) {
    return table.may_hold_name(name) && holds_macro_name(table, name);
}

// `find_macro`, or the built-in "make_com" (any letter case).
bool is_macro_name(const MacroTable& table, std::string_view name);

// The definition stored under exactly that key.
const MacroDef* get_macro(const MacroTable& table, std::string_view key);

// The stored key a call uses: the name itself, else a key equal to it
// ignoring case.
std::optional<std::string> resolve_macro_name(const MacroTable& table, std::string_view name);

// The definition a call of `name` uses: `get_macro` of its
// `resolve_macro_name` key, found without copying the key.
const MacroDef* find_macro_definition(const MacroTable& table, std::string_view name);

// Removes the definition stored under exactly that name, else one whose key
// equals it ignoring case.
void remove_macro(MacroTable& table, std::string_view name);

void clear_macros(MacroTable& table);

// The upper-cased names, built at most once between two changes, as the
// table holds them: comparing a kept snapshot with it takes no share.
const MacroNameSnapshot& current_macro_names(MacroTable& table);

// Makes the snapshot `current_macro_names` hands out while none is held.
const MacroNameSnapshot& make_macro_name_snapshot(MacroTable& table);

// Asked at every expansion and replay: the held snapshot is answered in
// line.
inline const MacroNameSnapshot& current_macro_names(MacroTable& table) {
    return table.name_snapshot_ ? table.name_snapshot_ : make_macro_name_snapshot(table);
}

// A share of `current_macro_names`, for a holder that keeps it.
inline MacroNameSnapshot macro_name_snapshot(MacroTable& table) {
    return current_macro_names(table);
}

// Drops the cached snapshot; holders keep theirs.
void invalidate_macro_snapshot(MacroTable& table);

std::size_t macro_count(const MacroTable& table) noexcept;

// A copy of every definition with its stored name, in no particular order.
std::vector<NamedMacro> copy_macro_definitions(const MacroTable& table);

} // namespace asm_core
