#include "asm-core/src/macro_table.hpp"

namespace asm_core {

namespace {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

} // namespace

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
