#pragma once

// Hover: the word under the cursor and the Markdown shown for it (a
// register, an instruction, a directive, a number, or a label or equate of
// the document, the files it includes or the other open documents).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "asm/src/lsp/document.hpp"
#include "asm/src/lsp/records.hpp"

namespace asm_tool::lsp {

struct LspServer;

// An open document and the text of one of its lines.
struct DocumentLine {
    const Document* document = nullptr;
    std::string_view text;
};

// None when the document is not open or has no such line.
std::optional<DocumentLine> find_document_line(const LspServer& server, const std::string& uri,
                                               std::uint32_t line);

struct HoveredWord {
    std::string_view text;  // as written in the line
    Range range;
};

// The run of word characters at the cursor, or just before it.
std::optional<HoveredWord> word_at_position(std::string_view line, std::uint32_t line_number,
                                            std::uint32_t character);

// Letters and digits in the Unicode sense and _ . $ # % @.
bool is_hover_word_char(char32_t c);

// A 680x0 number: optional sign, then $ or 0x (hex), % or 0b (binary) or
// decimal digits; none when it does not fit 64 signed bits.
std::optional<std::int64_t> parse_number_literal(std::string_view text);

// "$1F", "-$10": upper-case digits without leading zeros.
std::string hex_form(std::int64_t value);
// The two's-complement pattern without leading zeros, at least 8 digits below $10000.
std::string binary_form(std::int64_t value);

std::optional<std::string> number_hover(std::string_view text);
// A label, equate or macro: found where a definition request finds it.
std::optional<std::string> symbol_hover(const LspServer& server, std::string_view word,
                                        const Document& document, std::uint32_t line_number);

}  // namespace asm_tool::lsp
