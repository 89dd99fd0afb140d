/*
 * Splits response file text in one pass over its characters, gathering a word until a separator
 * outside quotes or the end of the text completes it.
 */
#include "ar-core/src/response_file.hpp"

namespace ar_core {

namespace {

bool is_response_separator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

} // namespace

std::vector<std::string> split_response_file(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    char quote = 0;  // the open quote character, or 0 outside quotes
    for (const char c : text) {
        if (quote != 0) {
            // Only the character that opened the quote closes it, so the other kind is kept as
            // text.
            if (c == quote) {
                quote = 0;
            } else {
                word.push_back(c);
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (is_response_separator(c)) {
            if (!word.empty()) {
                words.push_back(std::move(word));
                // A moved-from string has no specified content, so it is emptied before the next
                // word.
                word.clear();
            }
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

} // namespace ar_core
