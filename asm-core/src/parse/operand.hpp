#pragma once

// The instruction-operand reader: one routine, `parse_operand`, turns the
// tokens of one operand into one `Operand` record. It decides only the
// syntactic shape: registers and register aliases are classified,
// displacements, addresses and immediates become expression trees, and
// written size letters are recorded. Nothing is evaluated and no operand is
// checked against an instruction; that is the encoders' business.
//
// Accepted are the Motorola forms ((d16,An), (d8,An,Xn.s*k),
// ([bd,An],Xn,od)), the older forms with the displacement in front (d16(An),
// d8(An,Xn)), the MIT forms of GNU syntax (a0@, a0@+, a0@-, a0@(d),
// a0@(d0:w:4)), register lists and pairs, control-register names, and a few
// placeholder shapes that keep unexpanded macro text parseable.
//
// No reader fails: malformed input gives a diagnostic and a best-effort
// record, and the cursor is left on the first token not used. Operand spans
// run from the operand's first token to the last token it used; they never
// reach into the comma, brace or line end that follows.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "680x0/src/op_size.hpp"
#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/model/operand.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/parse/token.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// One operand at the cursor.
Operand parse_operand(Parser& parser, Diagnostics& sink);

// Finishes an operand whose leading expression is parsed (the cursor on the
// token after it): the d(An), d(An,Xn), d(Xn,An), d(pc) and d(pc,Xn) forms,
// else an absolute address with its size suffix. `start` is the operand's
// first byte.
Operand complete_expression_operand(Parser& parser, Expr expr, std::uint32_t start,
                                    Diagnostics& sink);

// The index register of an indexed form at the cursor: name with an
// optional size (inside the name or written directly after it) and an
// optional scale. A position that holds no name is reported and gives D0.
IndexRegister parse_index_register(Parser& parser, Diagnostics& sink);

// A '.' touching the previous token, then a one-letter size (b w l s d x p,
// either case); both consumed. Anything else consumes nothing.
std::optional<m68k::OpSize> parse_adjacent_size_suffix(Parser& parser) noexcept;

// a0..a7, and r8..r15 as A0..A7; only the letter ignores case.
std::optional<std::uint8_t> parse_address_register_name(std::string_view text) noexcept;

// Whether the word names one of the 28 control registers (any case).
bool lookup_control_register(std::string_view text) noexcept;

// A register name (d0-d7, r0-r15, a0-a7, sp) or a register alias of the
// parser; None for every other word.
RegisterRef register_or_alias(const Parser& parser, std::string_view text);

// An address register where one is expected inside an operand: a0..a7,
// r8..r15, sp or an alias of an address register.
std::optional<std::uint8_t> address_register(const Parser& parser, std::string_view text);

// The forms that start with '(' (the cursor on it).
Operand parse_parenthesised_operand(Parser& parser, Diagnostics& sink);

// The memory-indirect form with the cursor on '[': `start` and `end` are the
// operand's first token (the '(' around it, or the '[' itself).
Operand parse_memory_indirect(Parser& parser, Diagnostics& sink, std::uint32_t start,
                              std::uint32_t end);

// A base or outer displacement of a memory-indirect form. A size written on
// it is dropped.
Expr parse_displacement(Parser& parser, Diagnostics& sink);

// '.' and one of b, w, s or l (either case), the dot not necessarily
// touching what precedes; both consumed.
std::optional<m68k::OpSize> parse_displacement_size(Parser& parser) noexcept;

// Cuts a size suffix off the name at the rightmost leaf of the tree and
// answers it. A symbol whose base is a register name keeps its name.
std::optional<m68k::OpSize> strip_symbol_size_suffix(Expr& expr) noexcept;

// Moves past the next ')' (consuming it), stopping at the line end.
void skip_past_close_paren(Parser& parser) noexcept;

// The data or address register a token names (aliases included), or None.
RegisterRef parse_pair_register(const Parser& parser, const Token& token);

// A whole expression in which ':' is operand syntax, never the string
// selector (bitfield offsets, the MIT index form).
Expr parse_expression_before_colon(Parser& parser, Diagnostics& sink);

// Span helper of the operand readers: from `start` to the end of the last
// token consumed, or zero width at `start` when nothing was consumed since.
inline ExprSpan span_from(const Parser& parser, std::uint32_t start) noexcept {
    if (parser.cursor == 0 || parser.cursor > parser.tokens.size()) {
        return {start, start};
    }
    return {start, std::max(start, parser.tokens[parser.cursor - 1].end)};
}

// The span of one token.
inline ExprSpan token_span(const Token& token) noexcept {
    return {token.start, token.end};
}

// The record of a payload whose operand started at `start` and ends with
// the last token consumed.
template <typename Payload>
Operand finish_operand(const Parser& parser, Payload payload, std::uint32_t start) {
    return Operand::make(std::move(payload), span_from(parser, start));
}

// As finish_operand, for (d16,An) and for an absolute address.
inline Operand finish_displacement(const Parser& parser, std::uint8_t reg,
                                   std::optional<m68k::OpSize> size, Expr disp,
                                   std::uint32_t start) {
    return Operand::displacement(reg, size, std::move(disp), span_from(parser, start));
}
inline Operand finish_absolute(const Parser& parser, bool force_long, Expr addr,
                               std::uint32_t start) {
    return Operand::absolute(force_long, std::move(addr), span_from(parser, start));
}

} // namespace asm_core
