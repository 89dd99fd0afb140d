/*
 * Turns the tokens of one instruction operand into an Operand value, with its addressing form,
 * register numbers, expressions and source span. parse_operand looks at the first token and hands
 * over to a reader for names, numbers, immediates, MIT forms or brackets; what none of them claims
 * is read as an expression and passed to complete_expression_operand, which picks the form from
 * what follows. The readers share the parser's cursor: they peek ahead and advance once a form is
 * certain, so a reader that declines leaves the tokens for the next one. Register names go through
 * register_or_alias where user-defined aliases count as well as built-in names.
 */
#include "asm-core/src/parse/operand.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "asm-core/src/model/mnemonic_key.hpp"
#include "asm-core/src/parse/expr.hpp"
#include "asm-core/src/parse/operand_list.hpp"

namespace asm_core {

namespace {

// One of b w l s d x p, either case.
std::optional<m68k::OpSize> size_from_letter(char letter) noexcept {
    switch (to_ascii_lower(letter)) {
    case 'b': return m68k::OpSize::Byte;
    case 'w': return m68k::OpSize::Word;
    case 'l': return m68k::OpSize::Long;
    case 's': return m68k::OpSize::Single;
    case 'd': return m68k::OpSize::Double;
    case 'x': return m68k::OpSize::Ext;
    case 'p': return m68k::OpSize::Packed;
    default: return std::nullopt;
    }
}

// The size a one-letter identifier spells.
std::optional<m68k::OpSize> one_letter_size(const Token& token) noexcept {
    // The identifier must be exactly one character long, so `.w` gives a size while the name in
    // `.width` does not.
    if (!token.kind.is(TokenTag::Ident) || token.kind.text().size() != 1) {
        return std::nullopt;
    }
    return size_from_letter(token.kind.text()[0]);
}

// A data register name or an alias of a data register.
std::optional<std::uint8_t> data_register(const Parser& parser, std::string_view text) {
    // An alias that stands for an address register gives nothing here, just like an unknown name.
    RegisterRef ref = register_or_alias(parser, text);
    if (ref.kind == RegisterKind::Data) {
        return ref.number;
    }
    return std::nullopt;
}

// After a data register: ':' and a second data register or data alias.
std::optional<std::uint8_t> data_pair_second(Parser& parser) {
    if (!current_token(parser).kind.is(TokenTag::Colon)) {
        return std::nullopt;
    }
    const Token& second = peek_token(parser, 1);
    if (!second.kind.is(TokenTag::Ident)) {
        return std::nullopt;
    }
    // The second name is checked before anything is consumed. `d0:d1` moves the cursor past `d1`;
    // `d0:a1` leaves it on the ':' for the caller.
    auto reg = data_register(parser, second.kind.text());
    if (reg) {
        advance(parser);
        advance(parser);
    }
    return reg;
}

// After a data or address register (or an alias of one): whether a
// register list goes on from it.
bool register_list_follows(const Parser& parser) {
    const Token& token = current_token(parser);
    // A '-' is judged by starts_register_range, while '/' and '\' below need only a register name
    // after them.
    if (token.kind.is(TokenTag::Minus)) {
        return starts_register_range(parser);
    }
    if (!token.kind.is(TokenTag::Slash) && !token.kind.is(TokenTag::Backslash)) {
        return false;
    }
    const Token& next = peek_token(parser, 1);
    if (!next.kind.is(TokenTag::Ident)) {
        return false;
    }
    // The register after the separator may be of another kind than the first, as in `d0/a1`, or an
    // alias. With `d0/count` the answer is no if `count` is not a register, and the caller then
    // treats `d0` as a single register.
    std::string_view text = next.kind.text();
    return register_or_alias(parser, text).kind != RegisterKind::None ||
           is_fp_register_name(text).found;
}

// A comma or the line's end: no register pair or list goes on from here.
bool ends_operand(const Token& token) noexcept {
    return token.kind.is(TokenTag::Comma) || ends_line(token);
}

// Whether `token`, following an operand's single name or number, ends that
// operand before the expression reader would look at it for an operator:
// the reader then stops at once and nothing of it is skipped.
bool ends_plain_operand(const Parser& parser, const Token& token) noexcept {
    // The answer is also no at the depth limit and in easyrider syntax, whatever the token is.
    // Callers then take the route through the full expression reader instead of building the
    // operand themselves.
    const TokenTag tag = token.kind.tag();
    return (tag == TokenTag::Comma || tag == TokenTag::Newline || tag == TokenTag::Eof) &&
           parser.expression_depth < expression_depth_limit && parser.options.easyrider_syntax == 0;
}

// Whether a name carries the .w or .l that makes an absolute address short
// or long.
bool sized_name(std::string_view name) noexcept {
    const SizeSplit split = split_size_suffix(name);
    return split.size == m68k::OpSize::Word || split.size == m68k::OpSize::Long;
}

// Tests the separator alone, without looking at the token behind it as register_list_follows does.
// It is used after `sp` and the floating-point register names.
bool is_list_separator(const Token& token) noexcept {
    return token.kind.is(TokenTag::Minus) || token.kind.is(TokenTag::Slash) ||
           token.kind.is(TokenTag::Backslash);
}

// Expects the first register to be consumed already and the cursor to be on the separator; `kind`
// and `reg` carry that register into the mask. `start` is the offset of the first register, so the
// span covers the whole list.
Operand register_list(Parser& parser, RegisterKind kind, std::uint8_t reg, std::uint32_t start) {
    std::uint16_t mask = parse_register_list_tail(parser, kind, reg);
    return finish_operand(parser, RegisterListOperand{mask}, start);
}

// FPCR, FPSR and FPIAR joined by '/' or '\' become one mask; a single name
// (also one repeated) stays a special register.
Operand control_register_operand(Parser& parser, const Token& token) {
    const std::string_view text = token.kind.text();
    advance(parser);
    // Names without a mask, such as SR or VBR, skip the loop and become a special register at
    // once.
    FpuControlMask first = fpu_control_register_mask(text);
    if (first.found) {
        std::uint8_t mask = first.mask;
        for (;;) {
            const Token& separator = current_token(parser);
            if (!separator.kind.is(TokenTag::Slash) && !separator.kind.is(TokenTag::Backslash)) {
                break;
            }
            const Token& next = peek_token(parser, 1);
            FpuControlMask more = next.kind.is(TokenTag::Ident)
                                      ? fpu_control_register_mask(next.kind.text())
                                      : FpuControlMask{};
            // The separator is still unread at this point, so a '/' followed by something else
            // stays on the line for the caller.
            if (!more.found) {
                break;
            }
            mask = static_cast<std::uint8_t>(mask | more.mask);
            advance(parser);
            advance(parser);
        }
        // The masks are compared rather than the names counted: `FPCR/FPCR` adds no bit, so its
        // tokens are consumed but the result is the special register with the first name's text.
        if (mask != first.mask) {
            return finish_operand(parser, FpControlListOperand{mask}, token.start);
        }
    }
    return finish_operand(parser, SpecialRegisterOperand{text}, token.start);
}

// Operands that start with a name, other than the MIT '@' forms.
Operand parse_name_operand(Parser& parser, Diagnostics& sink) {
    const Token token = current_token(parser);
    const std::string_view text = token.kind.text();
    const std::uint32_t start = token.start;

    // The order of the tests decides what a name means. Built-in data, address, `sp` and
    // floating-point names come before aliases, so an alias cannot replace them; aliases with
    // codes below 16 come before control registers, and symbols come last.
    if (RegisterNumber data = is_data_register_name(text); data.found) {
        advance(parser);
        // Most registers stand alone: no pair and no list starts here, and
        // the operand is the register's own token.
        if (ends_operand(current_token(parser))) {
            return Operand::make(DataRegisterOperand{data.number}, token_span(token));
        }
        // If no data register follows the ':', data_pair_second has consumed nothing, and the
        // tests below see the same token.
        if (auto second = data_pair_second(parser)) {
            return finish_operand(parser, DataRegisterPairOperand{data.number, *second}, start);
        }
        if (register_list_follows(parser)) {
            return register_list(parser, RegisterKind::Data, data.number, start);
        }
        return finish_operand(parser, DataRegisterOperand{data.number}, start);
    }
    // Only built-in spellings match here; aliases of address registers are handled further down.
    // `a7` and `r15` end up as address register 7, whereas `sp` has an operand type of its own.
    if (auto address = parse_address_register_name(text)) {
        advance(parser);
        if (ends_operand(current_token(parser))) {
            return Operand::make(AddressRegisterOperand{*address}, token_span(token));
        }
        if (register_list_follows(parser)) {
            return register_list(parser, RegisterKind::Address, *address, start);
        }
        return finish_operand(parser, AddressRegisterOperand{*address}, start);
    }
    // "fp" is the frame pointer only where GNU or MRI syntax says so;
    // elsewhere it is an ordinary symbol.
    if (is_fp_word(text) && (parser.options.gas_syntax != 0 || parser.options.mri_syntax != 0)) {
        advance(parser);
        return finish_operand(parser, AddressRegisterOperand{6}, start);
    }
    // Alone, `sp` gives a StackPointerOperand; followed by a list separator it counts as address
    // register 7, so that it gets its bit in the list mask.
    if (is_sp_word(text)) {
        advance(parser);
        if (is_list_separator(current_token(parser))) {
            return register_list(parser, RegisterKind::Address, 7, start);
        }
        return finish_operand(parser, StackPointerOperand{}, start);
    }
    if (RegisterNumber fp = is_fp_register_name(text); fp.found) {
        advance(parser);
        if (current_token(parser).kind.is(TokenTag::Colon)) {
            const Token& second = peek_token(parser, 1);
            // Both halves of the pair must be built-in floating-point names, as aliases are not
            // consulted. When the second is not one, the ':' stays unread and the operand is the
            // first register alone.
            RegisterNumber other = second.kind.is(TokenTag::Ident)
                                       ? is_fp_register_name(second.kind.text())
                                       : RegisterNumber{};
            if (other.found) {
                advance(parser);
                advance(parser);
                return finish_operand(parser, FpRegisterPairOperand{fp.number, other.number}, start);
            }
        }
        if (is_list_separator(current_token(parser))) {
            std::uint8_t mask = parse_fp_register_list_tail(parser, fp.number);
            return finish_operand(parser, FpRegisterListOperand{mask}, start);
        }
        return finish_operand(parser, FpRegisterOperand{fp.number}, start);
    }
    // Alias codes 0 to 7 are data registers and 8 to 15 address registers, with the number in the
    // low three bits: code 10 is an address register, and 10 & 7 gives number 2. Higher codes are
    // left to the tests below.
    if (auto code = lookup_register_alias(parser, text); code && *code < 16) {
        advance(parser);
        const bool address = *code >= 8;
        const auto reg = static_cast<std::uint8_t>(*code & 7);
        if (register_list_follows(parser)) {
            return register_list(parser, address ? RegisterKind::Address : RegisterKind::Data, reg,
                                 start);
        }
        if (address) {
            return finish_operand(parser, AddressRegisterOperand{reg}, start);
        }
        if (auto second = data_pair_second(parser)) {
            return finish_operand(parser, DataRegisterPairOperand{reg, *second}, start);
        }
        return finish_operand(parser, DataRegisterOperand{reg}, start);
    }
    // This has to come before the expression reader, which would otherwise take a name like `SR`
    // for a symbol.
    if (lookup_control_register(text)) {
        return control_register_operand(parser, token);
    }
    // Any other name starts an expression; so does "pc" on its own.
    if (ends_plain_operand(parser, peek_token(parser, 1))) {
        // The name is the whole operand: no operator, index or size follows,
        // so it is an absolute address spanning its own token, unless its
        // own text ends in a size.
        Expr expr = parse_primary(parser, sink);
        // A name such as `table.w` can carry its size inside its own text.
        // complete_expression_operand cuts that suffix off and makes the address short or long,
        // which finish_absolute alone is not asked to do here.
        if (expr.kind() != ExprKind::Symbol || !sized_name(expr.name())) {
            return finish_absolute(parser, false, std::move(expr), start);
        }
        return complete_expression_operand(parser, std::move(expr), start, sink);
    }
    Expr expr = parse_expression(parser, 0, sink);
    return complete_expression_operand(parser, std::move(expr), start, sink);
}

// A number standing alone, or `d(An)` with a number for `d`, read as the
// expression reader and the displacement form would read them; nothing,
// with nothing read, for any other operand that starts with a number.
std::optional<Operand> plain_number_operand(Parser& parser, const Token& number) {
    const Token& open = peek_token(parser, 1);
    // Tested before anything is built or read: returning nothing sends parse_operand on to the
    // expression reader with the cursor still on the number.
    if (parser.expression_depth >= expression_depth_limit || parser.options.easyrider_syntax != 0) {
        return std::nullopt;
    }
    Expr value = Expr::integer(static_cast<std::int64_t>(number.kind.int_value()), token_span(number));
    if (ends_plain_operand(parser, open)) {
        advance(parser);
        return finish_absolute(parser, false, std::move(value), number.start);
    }
    const Token& name = peek_token(parser, 2);
    // Just the four tokens number, '(', name, ')' match. `8(a0,d1)` fails because the fourth token
    // is a comma, and is then read by complete_expression_operand.
    if (!open.kind.is(TokenTag::LParen) || !name.kind.is(TokenTag::Ident) ||
        !peek_token(parser, 3).kind.is(TokenTag::RParen)) {
        return std::nullopt;
    }
    // Other bases, for example `8(pc)`, are declined too and go the general way.
    const auto reg = address_register(parser, name.kind.text());
    if (!reg) {
        return std::nullopt;
    }
    // The four steps pass the number, '(', the register and ')'; they depend on the lookahead
    // above having checked each of these tokens.
    for (int step = 0; step < 4; ++step) {
        advance(parser);
    }
    return finish_displacement(parser, *reg, std::nullopt, std::move(value), number.start);
}

// GNU as reads an index register written without a size as a long one;
// the other dialects read it as a word.
m68k::OpSize unsized_index_size(const Parser& parser) {
    return parser.options.gas_syntax != 0 ? m68k::OpSize::Long : m68k::OpSize::Word;
}

// The index of the MIT form `An@(Xn:s:k)`, read from the expression parsed
// before the first ':'.
IndexRegister index_from_expression(const Parser& parser, const Expr& expr) {
    IndexRegister index;
    index.span = expr.span;
    index.size = unsized_index_size(parser);
    // An expression that is not a plain symbol keeps its source text as the index name, and the
    // register fields stay at their defaults.
    if (expr.kind() != ExprKind::Symbol) {
        // Anything but a plain name is a placeholder: D0.
        if (expr.span.start <= expr.span.end && expr.span.end <= parser.source.size()) {
            index.name = parser.source.substr(expr.span.start, expr.span.end - expr.span.start);
        }
        return index;
    }
    // A symbol that is neither register nor alias is not reported here. It gets the kind
    // Unresolved and register 0, and its name is kept in the index.
    index.name = expr.name();
    RegisterRef ref = register_or_alias(parser, index.name);
    switch (ref.kind) {
    case RegisterKind::Data: index.kind = IndexKind::Data; break;
    case RegisterKind::Address: index.kind = IndexKind::Address; break;
    case RegisterKind::None: index.kind = IndexKind::Unresolved; break;
    }
    index.reg = ref.kind == RegisterKind::None ? 0 : ref.number;
    return index;
}

// The `:s` and `:k` that may follow an MIT index register, at the parser's
// cursor.
void read_mit_index_suffix(Parser& parser, IndexRegister& index) {
    if (!current_token(parser).kind.is(TokenTag::Colon)) {
        return;
    }
    // Size and scale are each optional. For `:l:4` the first pair of tokens sets Long and the
    // second sets the scale; for `:4` no identifier follows, so the cursor is still on the first
    // ':' when the scale test below looks at it.
    const Token& size = peek_token(parser, 1);
    if (size.kind.is(TokenTag::Ident)) {
        const std::string_view letter = size.kind.text();
        if (equal_ignoring_ascii_case(letter, "l")) {
            index.size = m68k::OpSize::Long;
        } else if (equal_ignoring_ascii_case(letter, "w")) {
            index.size = m68k::OpSize::Word;
        } else if (equal_ignoring_ascii_case(letter, "b")) {
            index.size = m68k::OpSize::Byte;
        }
        advance(parser);
        advance(parser);
    }
    if (current_token(parser).kind.is(TokenTag::Colon) &&
        peek_token(parser, 1).kind.is(TokenTag::Int)) {
        advance(parser);
        index.scale = static_cast<std::uint8_t>(current_token(parser).kind.int_value() & 0xFF);
        advance(parser);
    }
}

// Separates `a0@(d1)`, an index, from `a0@(offset)`, a displacement. A name that is neither a
// register nor an alias of one counts as a displacement.
bool names_index_register(const Parser& parser, const Expr& expr) {
    if (expr.kind() != ExprKind::Symbol) {
        return false;
    }
    const RegisterKind kind = register_or_alias(parser, expr.name()).kind;
    return kind == RegisterKind::Data || kind == RegisterKind::Address;
}

// The MIT forms of GNU syntax: a0@, a0@+, a0@-, a0@(d), a0@(Xn:s:k) and
// a0@(d,Xn:s:k). The parentheses are one operand whole: what follows the
// displacement is its index, never a further operand.
Operand parse_mit_operand(Parser& parser, Diagnostics& sink) {
    const Token token = current_token(parser);
    const std::uint32_t start = token.start;
    // parse_operand calls this only for names longer than one character that end in '@', so
    // cutting the last character leaves a base that is not empty: `a0@` gives `a0`.
    const std::string_view base = token.kind.text().substr(0, token.kind.text().size() - 1);
    const auto reg = address_register(parser, base);
    if (!reg) {
        // Not a register: the '@' belongs to the name.
        Expr expr = parse_expression(parser, 0, sink);
        return finish_operand(parser, AbsoluteOperand{.addr = std::move(expr)}, start);
    }
    advance(parser);
    const Token& next = current_token(parser);
    if (next.kind.is(TokenTag::Plus)) {
        advance(parser);
        return finish_operand(parser, PostIncrementOperand{*reg}, start);
    }
    if (next.kind.is(TokenTag::Minus)) {
        advance(parser);
        return finish_operand(parser, PreDecrementOperand{*reg}, start);
    }
    if (!next.kind.is(TokenTag::LParen)) {
        return finish_operand(parser, IndirectOperand{*reg}, start);
    }
    // The position of the '(' is kept because a form without a displacement needs a place in the
    // source for its zero.
    const std::uint32_t open = next.start;
    advance(parser);
    // The ':' has to end this expression, or the size and scale of `a0@(d1:l:4)` would not be left
    // for read_mit_index_suffix. Whether the result is a displacement or an index is known only
    // from the token behind it.
    Expr expr = parse_expression_before_colon(parser, sink);
    // With `a0@(8,d1:w:4)` the 8 is the displacement. parse_index_register reads `d1` and gives it
    // the default size, which the suffix `:w:4` then replaces with Word, adding scale 4.
    if (accept_token(parser, TokenTag::Comma)) {
        IndexRegister index = parse_index_register(parser, sink);
        read_mit_index_suffix(parser, index);
        accept_token(parser, TokenTag::RParen);
        IndexedOperand indexed{.reg = *reg,
                               .disp_size = std::nullopt,
                               .disp = std::move(expr),
                               .index = std::move(index)};
        return finish_operand(parser, std::move(indexed), start);
    }
    const bool colon = current_token(parser).kind.is(TokenTag::Colon);
    // A ':' makes the expression an index whatever it names; without one it is an index only if it
    // is a lone register closed by ')'. So `a0@(4)` is a displacement, while `a0@(d1)` and
    // `a0@(d1:w)` are indexed.
    if (!colon && !(current_token(parser).kind.is(TokenTag::RParen) && names_index_register(parser, expr))) {
        accept_token(parser, TokenTag::RParen);
        return finish_displacement(parser, *reg, std::nullopt, std::move(expr), start);
    }
    IndexRegister index = index_from_expression(parser, expr);
    read_mit_index_suffix(parser, index);
    accept_token(parser, TokenTag::RParen);
    // No displacement was written, so it is the integer 0 with an empty span at the '('.
    IndexedOperand indexed{.reg = *reg,
                           .disp_size = std::nullopt,
                           .disp = Expr::integer(0, {open, open}),
                           .index = std::move(index)};
    return finish_operand(parser, std::move(indexed), start);
}

// '#' and an expression, or a raw FPU immediate `#{...}`.
Operand parse_immediate(Parser& parser, Diagnostics& sink) {
    const std::uint32_t start = current_token(parser).start;
    advance(parser);
    const Token brace = current_token(parser);
    // `#12`: a number standing alone is the value, read as the expression
    // reader would read it.
    if (brace.kind.is(TokenTag::Int) && ends_plain_operand(parser, peek_token(parser, 1))) {
        advance(parser);
        // The operand's span starts at the '#', the expression's at the number. For `#12` at
        // offset 10 the operand spans 10 to 13 and the value 11 to 13, the end being exclusive.
        return Operand::make(
            ImmediateOperand{Expr::integer(static_cast<std::int64_t>(brace.kind.int_value()),
                                           {brace.start, brace.end})},
            {start, brace.end});
    }
    if (!brace.kind.is(TokenTag::LBrace)) {
        Expr expr = parse_expression(parser, 0, sink);
        return finish_operand(parser, ImmediateOperand{std::move(expr)}, start);
    }
    if (parser.fpu_operands) {
        return parse_raw_fpu_immediate(parser, sink, start);
    }
    report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
           {parser.file_name, brace.start, brace.end},
           "raw FPU immediate `#{$...}` is only valid on an FPU instruction");
    // Read the braces anyway, so that their own messages appear and nothing
    // of them stays on the line.
    (void)parse_raw_fpu_immediate(parser, sink, start);
    // The caller still gets an immediate operand after the error: a zero whose span runs from the
    // '#' over what was read of the braces.
    ExprSpan span = span_from(parser, start);
    return Operand::make(ImmediateOperand{Expr::integer(0, span)}, span);
}

} // namespace

// Built-in names win over aliases. An alias counts only with a code below 16, that is, when it
// stands for a data or address register; other aliases give the kind None, the same as an unknown
// name.
RegisterRef register_or_alias(const Parser& parser, std::string_view text) {
    RegisterRef ref = parse_register_name(text);
    if (ref.kind != RegisterKind::None) {
        return ref;
    }
    if (auto code = lookup_register_alias(parser, text); code && *code < 16) {
        return {*code >= 8 ? RegisterKind::Address : RegisterKind::Data,
                static_cast<std::uint8_t>(*code & 7)};
    }
    return {};
}

// Used where a base register is expected. A data register gives nothing, so the caller can try its
// other readings of the operand.
std::optional<std::uint8_t> address_register(const Parser& parser, std::string_view text) {
    RegisterRef ref = register_or_alias(parser, text);
    if (ref.kind == RegisterKind::Address) {
        return ref.number;
    }
    return std::nullopt;
}

// Accepts `a0` to `a7` and the general numbering `r8` to `r15`, in either case. `r0` to `r7` give
// nothing, and aliases are not looked at.
std::optional<std::uint8_t> parse_address_register_name(std::string_view text) noexcept {
    if (text.size() == 2 && to_ascii_lower(text[0]) == 'a' && text[1] >= '0' && text[1] <= '7') {
        return static_cast<std::uint8_t>(text[1] - '0');
    }
    if (text.empty() || to_ascii_lower(text[0]) != 'r') {
        return std::nullopt;
    }
    if (text.size() == 2 && (text[1] == '8' || text[1] == '9')) {
        return static_cast<std::uint8_t>(text[1] - '8');
    }
    if (text.size() == 3 && text[1] == '1' && text[2] >= '0' && text[2] <= '5') {
        // `r10` to `r15` continue where `r9`, number 1, stops: the last digit plus 2, so `r10`
        // gives 2 and `r15` gives 5 + 2 = 7.
        return static_cast<std::uint8_t>(text[2] - '0' + 2);
    }
    return std::nullopt;
}

namespace {

// The names must be upper case, start with a letter and be 2 to 5 characters long: the table of
// initials, the length test and the buffer in lookup_control_register rely on it. The number of
// names must also match the size of the key array there. Their order does not matter, since the
// keys are sorted.
constexpr std::string_view control_register_names[] = {
    "SR",    "CCR",  "USP",   "ISP",  "MSP",  "VBR",   "SFC", "DFC", "CACR", "CAAR",
    "TC",    "ITT0", "ITT1",  "DTT0", "DTT1", "MMUSR", "URP", "SRP", "FPCR", "FPSR",
    "FPIAR", "PCR",  "BUSCR", "CRP",  "DRP",  "TT0",   "TT1", "PSR"};

// Per name length 2..5, a bit for every letter a name of that length starts
// with: most symbols fail this before they are upper-cased and searched.
constexpr std::array<std::uint32_t, 6> control_register_initials = [] {
    std::array<std::uint32_t, 6> initials{};
    for (std::string_view name : control_register_names) {
        // For length 2 the names are SR and TC, so entry 2 has bits 18 and 19 set. Entries 0 and 1
        // stay zero.
        initials[name.size()] |= 1u << (name[0] - 'A');
    }
    return initials;
}();

} // namespace

// Tells only whether the name is known, in either case. `loop` is rejected by the initials, as no
// four-letter name starts with L; `tt9` passes them and fails in the search.
bool lookup_control_register(std::string_view text) noexcept {
    // The names' keys in ascending order: a name is looked up as one number.
    static constexpr std::array<std::uint64_t, 28> keys = [] {
        // Sorting is required by the binary search below and happens at compile time, so it costs
        // nothing per lookup.
        std::array<std::uint64_t, 28> sorted = mnemonic_keys(control_register_names);
        std::ranges::sort(sorted);
        return sorted;
    }();
    // This bound also protects what follows: the length indexes the table of initials, and up to
    // five characters are written to `upper`.
    if (text.size() < 2 || text.size() > 5) {
        return false;
    }
    const char initial = to_ascii_upper(text[0]);
    // The range test must come first, as it keeps the shift between 0 and 25; a name starting with
    // '_' or '.' ends here.
    if (initial < 'A' || initial > 'Z' ||
        (control_register_initials[text.size()] & (1u << (initial - 'A'))) == 0) {
        return false;
    }
    char upper[5];
    for (std::size_t i = 0; i < text.size(); ++i) {
        upper[i] = to_ascii_upper(text[i]);
    }
    // The buffer has no terminating zero, so the view is given its length. A key of 0 is never
    // accepted as a match.
    const std::uint64_t key = mnemonic_key(std::string_view(upper, text.size()));
    return key != 0 && std::ranges::binary_search(keys, key);
}

// Restores the flag's former value instead of clearing it, so a call made while the flag is
// already set leaves it set for the outer reader.
Expr parse_expression_before_colon(Parser& parser, Diagnostics& sink) {
    const bool saved = parser.colon_ends_expression;
    parser.colon_ends_expression = true;
    Expr expr = parse_expression(parser, 0, sink);
    parser.colon_ends_expression = saved;
    return expr;
}

std::optional<m68k::OpSize> parse_adjacent_size_suffix(Parser& parser) noexcept {
    const Token& dot = current_token(parser);
    // The '.' must touch the token before it: `(4).w` has a size, `(4) .w` does not. The cursor
    // test keeps the access to the previous token inside the list.
    if (!dot.kind.is(TokenTag::Dot) || parser.cursor == 0 ||
        parser.tokens[parser.cursor - 1].end != dot.start) {
        return std::nullopt;
    }
    // Both tokens are consumed only if a size letter follows, so on any other word the '.' remains
    // for the caller.
    auto size = one_letter_size(peek_token(parser, 1));
    if (size) {
        advance(parser);
        advance(parser);
    }
    return size;
}

// Each case either returns a finished operand or breaks with the cursor still on the first token.
// The expression reader after the switch starts from there, so a case must not advance before it
// is sure of its form.
Operand parse_operand(Parser& parser, Diagnostics& sink) {
    const Token token = current_token(parser);
    const std::uint32_t start = token.start;
    switch (token.kind.tag()) {
    case TokenTag::Ident:
        // A lone `@` is left to the name reader, which keeps the base in parse_mit_operand from
        // being empty.
        if (parser.options.mit_operands != 0 && token.kind.text().size() > 1 &&
            token.kind.text().back() == '@') {
            return parse_mit_operand(parser, sink);
        }
        return parse_name_operand(parser, sink);
    case TokenTag::Hash: return parse_immediate(parser, sink);
    case TokenTag::Int:
        if (auto operand = plain_number_operand(parser, token)) {
            return std::move(*operand);
        }
        break;
    case TokenTag::Minus: {
        const Token& open = peek_token(parser, 1);
        const Token& name = peek_token(parser, 2);
        if (!open.kind.is(TokenTag::LParen) || !name.kind.is(TokenTag::Ident)) {
            break;
        }
        // Only an address register or its alias makes this a predecrement. `-(count)` with an
        // ordinary symbol is a negated expression and goes to the expression reader with nothing
        // consumed.
        if (auto reg = address_register(parser, name.kind.text())) {
            advance(parser);
            advance(parser);
            advance(parser);
            accept_token(parser, TokenTag::RParen);
            return finish_operand(parser, PreDecrementOperand{*reg}, start);
        }
        break;
    }
    case TokenTag::LParen: return parse_parenthesised_operand(parser, sink);
    case TokenTag::LBracket: return parse_memory_indirect(parser, sink, token.start, token.end);
    case TokenTag::Shl:
    case TokenTag::Shr: {
        // A shift standing alone is the MAC shift operand.
        const Token& next = peek_token(parser, 1);
        if (next.kind.is(TokenTag::Comma) || ends_line(next)) {
            advance(parser);
            return finish_operand(parser, MacShiftOperand{token.kind.is(TokenTag::Shl)}, start);
        }
        break;
    }
    case TokenTag::MacroAt:
    case TokenTag::MacroArg:
        // `\1+`: a macro parameter that will name an address register.
        if (peek_token(parser, 1).kind.is(TokenTag::Plus)) {
            advance(parser);
            advance(parser);
            return finish_operand(parser, PostIncrementOperand{0}, start);
        }
        break;
    default: break;
    }
    Expr expr = parse_expression(parser, 0, sink);
    return complete_expression_operand(parser, std::move(expr), start, sink);
}

// Expects `expr` to be read and the cursor on the token after it; `start` is the offset of the
// whole operand. A '(' with a base register, the program counter or an index before its base is
// tried first. If none fits, the expression is an absolute address, and nothing of the '(' has
// been consumed.
Operand complete_expression_operand(Parser& parser, Expr expr, std::uint32_t start,
                                    Diagnostics& sink) {
    // The word after a '(' is read only when there is one.
    const Token& open = current_token(parser);
    if (open.kind.is(TokenTag::LParen) && peek_token(parser, 1).kind.is(TokenTag::Ident)) {
        const Token& name = peek_token(parser, 1);
        const std::string_view text = name.kind.text();
        if (auto reg = address_register(parser, text)) {
            advance(parser);
            advance(parser);
            // The comma decides between `8(a0)`, a displacement, and `8(a0,d1.w)`, where an index
            // follows.
            if (!skip_comma(parser)) {
                accept_token(parser, TokenTag::RParen);
                return finish_displacement(parser, *reg, std::nullopt, std::move(expr), start);
            }
            IndexRegister index = parse_index_register(parser, sink);
            accept_token(parser, TokenTag::RParen);
            return finish_operand(parser,
                                  IndexedOperand{.reg = *reg,
                                                 .disp_size = std::nullopt,
                                                 .disp = std::move(expr),
                                                 .index = std::move(index)},
                                  start);
        }
        if (is_pc_word(text)) {
            advance(parser);
            advance(parser);
            if (skip_comma(parser)) {
                IndexRegister index = parse_index_register(parser, sink);
                accept_token(parser, TokenTag::RParen);
                (void)parse_adjacent_size_suffix(parser);
                return finish_operand(parser,
                                      PcIndexedOperand{.disp_size = std::nullopt,
                                                       .disp = std::move(expr),
                                                       .index = std::move(index)},
                                      start);
            }
            // A size written directly after the ')', as in `8(pc).w`, is consumed and not stored
            // in the operand, here as in the indexed form above; otherwise it would stay on the
            // line.
            accept_token(parser, TokenTag::RParen);
            (void)parse_adjacent_size_suffix(parser);
            return finish_operand(parser, PcDisplacementOperand{std::move(expr)}, start);
        }
        // d(Xn,An): the index written before the base.
        const Token& comma = peek_token(parser, 2);
        const Token& base = peek_token(parser, 3);
        // The size is split off before the lookup because it may be part of the token's text, as
        // in `8(d1.w,a0)`. The lookahead matches when the index is a single token directly
        // followed by the comma.
        if (data_register(parser, split_size_suffix(text).base) && comma.kind.is(TokenTag::Comma) &&
            base.kind.is(TokenTag::Ident)) {
            if (auto reg = address_register(parser, base.kind.text())) {
                advance(parser);
                IndexRegister index = parse_index_register(parser, sink);
                accept_token(parser, TokenTag::Comma);
                // This steps over the base register, which was already resolved into `reg` by
                // peeking; parse_index_register has only read up to the comma.
                advance(parser);
                accept_token(parser, TokenTag::RParen);
                return finish_operand(parser,
                                      IndexedOperand{.reg = *reg,
                                                     .disp_size = std::nullopt,
                                                     .disp = std::move(expr),
                                                     .index = std::move(index)},
                                      start);
            }
        }
    }

    // An absolute address and its size.
    std::optional<m68k::OpSize> size = parse_adjacent_size_suffix(parser);
    if (!size) {
        // A '\' may introduce the size as well, so `table\w` is read like `table.w`. It must touch
        // the token before it and be followed by a single size letter.
        const Token& backslash = current_token(parser);
        if (backslash.kind.is(TokenTag::Backslash) && parser.cursor > 0 &&
            parser.tokens[parser.cursor - 1].end == backslash.start) {
            size = one_letter_size(peek_token(parser, 1));
            if (size) {
                advance(parser);
                advance(parser);
            }
        }
    }
    if (!size && expr.kind() == ExprKind::Symbol) {
        // Only .w and .l are taken from inside a name: `name.b` stays whole.
        SizeSplit split = split_size_suffix(expr.name());
        if (split.size == m68k::OpSize::Word || split.size == m68k::OpSize::Long) {
            // The suffix leaves the symbol and becomes the size: `table.w` turns into a short
            // address of `table`. This happens only if no size was found behind the expression.
            expr.set_name(split.base);
            size = split.size;
        }
    }
    if (size == m68k::OpSize::Word) {
        return finish_operand(parser, AbsoluteShortOperand{std::move(expr)}, start);
    }
    // Only `.l` forces the long form; with no size, or one such as `.b`, finish_absolute gets the
    // address without that demand.
    const bool force_long = size == m68k::OpSize::Long;
    return finish_absolute(parser, force_long, std::move(expr), start);
}

// Reads a register, an optional size and an optional `*scale`. The closing ')' or a following
// comma is left to the caller.
IndexRegister parse_index_register(Parser& parser, Diagnostics& sink) {
    IndexRegister index;
    const Token token = current_token(parser);
    index.span = token_span(token);
    std::optional<m68k::OpSize> size;
    if (token.kind.is(TokenTag::Ident)) {
        // `d1.w` may arrive as one token: the base `d1` is looked up and Word is kept as the size.
        // A size found here takes precedence over a separate suffix further down.
        SizeSplit split = split_size_suffix(token.kind.text());
        index.name = split.base;
        size = split.size;
        advance(parser);
        RegisterRef ref = register_or_alias(parser, split.base);
        const Token& after = current_token(parser);
        if (ref.kind == RegisterKind::Data) {
            index.kind = IndexKind::Data;
            index.reg = ref.number;
        } else if (ref.kind == RegisterKind::Address) {
            index.kind = IndexKind::Address;
            index.reg = ref.number;
        } else if (split.base.size() == 1 &&
                   (to_ascii_lower(split.base[0]) == 'a' || to_ascii_lower(split.base[0]) == 'd') &&
                   (after.kind.is(TokenTag::MacroAt) || after.kind.is(TokenTag::MacroArg)) &&
                   after.start == token.end) {
            // `a\1`, `d\1`: the register number comes with the macro argument.
            index.kind =
                to_ascii_lower(split.base[0]) == 'a' ? IndexKind::Address : IndexKind::Data;
            // The span grows to cover the macro argument, while the name stays the single letter.
            // This must precede the advance, since the argument token is consumed there.
            index.span.end = after.end;
            advance(parser);
        } else {
            // An unknown name is not reported here; the index keeps it as `name` together with the
            // kind Unresolved.
            index.kind = IndexKind::Unresolved;
        }
    } else if (token.kind.is(TokenTag::MacroAt) || token.kind.is(TokenTag::MacroArg)) {
        // A bare macro parameter names no register yet, so its source text serves as the name, and
        // the size and scale after it are still read.
        index.name = token_text(parser, token);
        advance(parser);
    } else {
        report(sink, ReportLevel::Error, WarningCategory::OperandError,
               {parser.file_name, token.start, token.end}, "expected index register");
        // The offending token is not consumed, and the index returned has an empty span at its
        // start. Size and scale are not looked for.
        index.span = {token.start, token.start};
        return index;
    }
    // Needed when the '.' is a token of its own, as it can be after a macro parameter.
    if (!size) {
        size = parse_adjacent_size_suffix(parser);
    }
    index.size = size.value_or(unsized_index_size(parser));
    // A number is stored directly: `d1.w*4` gives scale 4. Anything else is kept as an expression,
    // and since parse_primary reads a single term, operators after it are not part of the scale.
    if (accept_token(parser, TokenTag::Star)) {
        const Token& scale = current_token(parser);
        if (scale.kind.is(TokenTag::Int)) {
            index.scale = static_cast<std::uint8_t>(scale.kind.int_value() & 0xFF);
            advance(parser);
        } else {
            index.scale_expr = std::make_unique<Expr>(parse_primary(parser, sink));
        }
    }
    return index;
}

} // namespace asm_core
