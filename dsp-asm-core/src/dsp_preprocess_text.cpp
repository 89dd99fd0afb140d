/*
 * Cuts views out of one line of text without copying, so the results live only as long as that
 * text.
 */
#include "dsp-asm-core/src/dsp_preprocess_text.hpp"

namespace dsp_asm_core {

std::optional<DspIdentifierSplit> split_leading_identifier(std::string_view text) {
    text = trim_dsp_start(text);
    const std::size_t length = dsp_identifier_length(text);
    if (length == 0) return std::nullopt;
    return DspIdentifierSplit{text.substr(0, length), text.substr(length)};
}

std::string_view dsp_code_part(std::string_view text) noexcept {
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            return text.substr(0, i);
        }
    }
    // A quote that never closes hides the ';' after it: dc 'a ;b comes back whole.
    return text;
}

std::string_view strip_quotes(std::string_view text) {
    text = trim_dsp(text);
    // The size test keeps a lone quote from matching itself as front and back and making size() -
    // 2 wrap.
    if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') &&
        text.back() == text.front()) {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

} // namespace dsp_asm_core
