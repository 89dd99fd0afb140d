#include "asm-core/src/macro_table.hpp"

#include <algorithm>

namespace asm_core {

bool find_macro(const MacroTable& table, std::string_view name) {
    if (contains_name(table.macros, name)) {
        return true;
    }
    // Some key equals the name ignoring ASCII case exactly when the upper-cased
    // key set holds the upper-cased name: with the snapshot cached, the miss is
    // one more hash lookup; without it, the keys are scanned.
    if (table.name_snapshot) {
        return contains_upper_name(*table.name_snapshot, name);
    }
    return std::ranges::any_of(table.macros, [&](const auto& entry) {
        return equal_ignoring_ascii_case(entry.first, name);
    });
}

bool is_macro_name(const MacroTable& table, std::string_view name) {
    return find_macro(table, name) || equal_ignoring_ascii_case(name, "make_com");
}

} // namespace asm_core
