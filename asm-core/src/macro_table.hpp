#pragma once

// The macro definitions of one assembly pass with the state that macro
// expansion carries between invocations, and the macro-name query that the
// pass driver and the expression evaluator ask.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/name_hash.hpp"

namespace asm_core {

// The argument syntax a definition was made under.
enum class MacroArgStyle : std::uint8_t {
    StandardStyle = 0,
    MadmacStyle = 1,
    GasStyle = 2,
};

struct MacroDef {
    std::string body;                               // body lines, normally ending in a line feed
    std::vector<std::string> params;                // parameter names in declaration order
    std::vector<std::optional<std::string>> defaults;  // may be shorter than params
    std::vector<std::string> locals;                // names declared by LOCAL in the body
    MacroArgStyle style = MacroArgStyle::StandardStyle;
};

// Immutable set of all macro names in ASCII upper case, shared with parsers.
using MacroNameSnapshot = std::shared_ptr<const NameSet>;

struct MacroTable {
    std::vector<std::uint32_t> unique_id_stack;
    NameMap<MacroDef> macros;  // keys compared byte for byte
    // Equals the upper-cased key set of `macros` when present; every change
    // of `macros` drops it. While present, `find_macro` answers a
    // case-insensitive question from it instead of scanning the keys.
    MacroNameSnapshot name_snapshot;
    std::uint32_t invocation_counter = 0;
    std::uint32_t nesting_depth = 0;
    std::uint32_t nested_expansions = 0;
    bool lettered_arguments = false;
    bool expansion_overflow = false;
    bool alternate_macro_mode = false;
};

// True when the exact key is stored, else when some key equals the name
// ignoring ASCII case.
bool find_macro(const MacroTable& table, std::string_view name);

// `find_macro`, or the built-in "make_com" (any letter case).
bool is_macro_name(const MacroTable& table, std::string_view name);

} // namespace asm_core
