#pragma once

// The direct reading of plain instruction lines. Most lines of a large
// source are an instruction (or a macro call) with register, immediate or
// label operands, indented or after a column-one `name:` label; a line
// parser reads such a line from its characters into its statement, without
// making its tokens first. The statement, its spans and the parser's state
// afterwards are those the token reading gives; a line that holds anything
// else (another label form, a directive, an expression, a character the
// plain forms do not use) is left untouched for it.

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// With the cursor on the Newline that is the last token a line parser
// holds, and its lexer right after that Newline: reads the next line into
// `out` when it is a plain instruction line, and every plain line after it,
// and moves the cursor onto a Newline token for the last one's end. False,
// with nothing read or changed, when the next line is not plain. No line is
// read once `out` holds `until` statements; short of that, when it answers
// true, the line after the last one read is not plain either.
inline constexpr std::size_t no_line_limit = static_cast<std::size_t>(-1);
bool parse_direct_lines(Parser& parser, StatementList& out, std::size_t until = no_line_limit);

// The same for a line parser that has lexed nothing yet, from the text's
// first line: the plain lines it starts with are read directly, as
// `parse_direct_lines` leaves them, and never become tokens (a first line
// of megabytes of data included); a text of a few lines (a macro
// expansion's) is then mostly read directly.
bool parse_direct_first_lines(Parser& parser, StatementList& out,
                              std::size_t until = no_line_limit);

// The bytes of the plain-number items of a DC line the direct reading left
// in the text (see ExprList::written), from `first`, which the list gave:
// as many whole items as `out` holds, each as its low `width` bytes (1, 2
// or 4) big-endian. Returns how many bytes it wrote and moves `first` to the
// next item, or to null once it read the last.
std::size_t read_written_number_items(const char*& first, std::uint32_t width,
                                     std::span<std::uint8_t> out) noexcept;

// The operands of an instruction statement that keeps them in the text
// (see Statement::operands_in_text), read again from it: the records the
// direct reading would have kept, which it found plain.
class TextOperands {
public:
    static constexpr std::size_t capacity = 4;

    TextOperands() noexcept = default;
    TextOperands(const TextOperands&) = delete;
    TextOperands& operator=(const TextOperands&) = delete;
    ~TextOperands() {
        if (count_ != 0 && !spans_only_) {
            clear();
        }
    }

    // Reads the operands of the line the statement spans, [start, end) of
    // `text` with its '\n' last, from its column-one label or its word.
    // False, with none read, when the line is not plain.
    bool read(std::string_view text, std::uint32_t start, std::uint32_t end);
    // The same line's operands as records of the empty kind that hold only
    // their spans, when each is a form whose record the instruction road
    // takes as written, without a look at its text: an immediate, an
    // absolute number or name, a register spelled "dN" or "aN", "(aN)",
    // "(aN)+", "-(aN)" or digits before "(aN)". Such a record serves a call
    // of a macro, which reads the operands' texts alone. False, with none
    // read, for any other line.
    bool read_spans(std::string_view text, std::uint32_t start, std::uint32_t end);
    std::span<const Operand> view() const noexcept {
        return {std::launder(reinterpret_cast<const Operand*>(bytes_)), count_};
    }

private:
    // Where the word of that line ends, past its column-one label: the
    // operands read_spans reads follow from the text after it alone. None
    // where read_spans refuses the line before its operands.
    static std::optional<std::uint32_t> spans_word_end(std::string_view text,
                                                       std::uint32_t start,
                                                       std::uint32_t end) noexcept;
    void clear() noexcept;
    // Empties the list for a new reading: false where the span is no whole
    // line of the text.
    bool begin_reading(std::string_view text, std::uint32_t start, std::uint32_t end) noexcept;

    alignas(Operand) unsigned char bytes_[capacity * sizeof(Operand)];
    std::uint32_t count_ = 0;
    // The records are of the empty kind, which owns nothing: they are let
    // go without a call each.
    bool spans_only_ = false;
};

// `parse_statement_into` for a line of the statement loop itself (outside
// any block), defined with the framing: a Newline that ends the statement
// stays current instead of being passed, so that the loop may read the
// next line directly.
bool parse_top_statement_into(Parser& parser, Diagnostics& sink, StatementList& into);

} // namespace asm_core
