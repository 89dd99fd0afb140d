#include "asm-core/src/macro_table.hpp"

namespace asm_core {

bool find_macro(const MacroTable& table, std::string_view name) {
    if (contains_name(table.macros, name)) {
        return true;
    }
    // The case-insensitive fallback scans the keys; it runs only when the
    // exact lookup missed.
    for (const auto& entry : table.macros) {
        if (equal_ignoring_ascii_case(entry.first, name)) {
            return true;
        }
    }
    return false;
}

bool is_macro_name(const MacroTable& table, std::string_view name) {
    return find_macro(table, name) || equal_ignoring_ascii_case(name, "make_com");
}

} // namespace asm_core
