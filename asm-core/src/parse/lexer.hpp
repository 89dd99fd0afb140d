#pragma once

// The 680x0 lexer: one lexer for every dialect, steered by the dialect's
// lexer switches. It never stops on bad input: each problem is reported into
// the diagnostics sink and a token with a neutral value is produced, so the
// list always ends in Eof. Literal text is not decoded here; strings keep
// their contents and escapes as written.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/parse/lexer_profile.hpp"
#include "asm-core/src/parse/token.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// The state of one text being lexed. Borrows the text and the file name.
struct LexerState {
    std::string_view text;
    std::string_view file;  // written into every diagnostic
    std::uint32_t pos = 0;  // next unread byte
    IncludeScanFlags switches;
    bool at_line_start = true;   // no token but Newline taken on this line yet
    bool label_pending = false;  // the line's first token may be a label name
    bool after_operand = false;  // the last token ends an operand
};

// A state at the start of `text`. Offsets are 32-bit: a text of 4 GiB or more
// is lexed up to that limit only.
LexerState new_lexer_state(std::string_view text, std::string_view file,
                           const IncludeScanFlags& switches) noexcept;

// Reads one token from `pos` and advances past it; at the end it returns Eof
// again on every call.
Token next_token(LexerState& state, Diagnostics& sink);

// Reads tokens into `out` up to and including the next Newline or Eof, at
// most `room` (at least one) of them; returns how many it read. The same
// tokens as as many `next_token` calls, without a call per token.
std::size_t next_line_tokens(LexerState& state, Diagnostics& sink, Token* out, std::size_t room);

// Every token up to and including the one Eof.
std::vector<Token> tokenize(LexerState& state, Diagnostics& sink);

// The bytes a backslash escape stands for: `\n`, `\t` and the like give one
// byte; an unknown escape gives the backslash and the byte unchanged.
struct EscapeValue {
    char bytes[2] = {0, 0};
    std::uint8_t length = 0;
    bool unknown = false;

    std::string_view view() const noexcept { return {bytes, length}; }
};

EscapeValue escape_char_value(char after_backslash) noexcept;

struct UnescapedText {
    std::string bytes;
    bool unknown_escape = false;
};

// Decodes every backslash escape of a literal's raw text; a backslash as the
// last byte is kept as it is.
UnescapedText unescape_string(std::string_view raw);

}  // namespace asm_core
