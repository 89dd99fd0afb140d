#pragma once

// ASCII case mapping of a whole text, for the spellings tests expect. Made
// here rather than with the library's own helpers, so that a fault in those
// shows.

#include <string>
#include <string_view>

namespace asm_core::testing_support {

inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

inline std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

}  // namespace asm_core::testing_support
