#pragma once

// ASCII case folding for the DSP56000 vocabulary: mnemonics, directives,
// register names, memory-space letters and @-function names are matched
// without regard to the case of A-Z; every other byte is compared as it is.

#include <cstddef>
#include <string>
#include <string_view>

namespace dsp56k {

constexpr char to_ascii_lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_ascii_lower(a[i]) != to_ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

inline std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = to_ascii_lower(c);
    }
    return out;
}

// Folds `word` into `buffer` when it fits and answers the folded view; an
// empty view when it is longer than the buffer (no vocabulary word is).
template <std::size_t N>
constexpr std::string_view fold_into(char (&buffer)[N], std::string_view word) noexcept {
    if (word.size() > N) {
        return {};
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        buffer[i] = to_ascii_lower(word[i]);
    }
    return std::string_view(buffer, word.size());
}

} // namespace dsp56k
