// The operand forms that start with '(' or '[': register indirect, the
// Motorola displacement, index, base-suppressed, PC-relative and absolute
// forms in parentheses, the 68020 memory-indirect forms, the CAS2 register
// pair and the placeholders of unexpanded macro text. A closing ')', ']' or
// ':' is only ever accepted, never demanded: what is left on the line is the
// statement's to report.

#include <utility>

#include "asm-core/src/parse/expr.hpp"
#include "asm-core/src/parse/operand.hpp"

namespace asm_core {

namespace {

// A data or address register or an alias of one, once a size written
// inside the name is set aside (`d1.w`, `a0.l`).
bool names_register(const Parser& parser, std::string_view text) {
    // Only the base is looked up, so `d1.w` is tested as `d1`. The size itself is not returned:
    // callers use this as a yes/no test and then let parse_index_register read the same token
    // again from the cursor.
    return register_or_alias(parser, split_size_suffix(text).base).kind != RegisterKind::None;
}

// A name whose base is a register (or pc): a size suffix stays part of it.
bool is_register_base(std::string_view base) noexcept {
    // Works from the text alone, without the parser that register_or_alias takes. The caller must
    // split the size off first, because the whole `d0.w` is not the form tested here.
    return parse_register_name(base).kind != RegisterKind::None || is_pc_word(base);
}

// The upper-cased letter of a one-letter identifier.
char single_letter(const Token& token) noexcept {
    if (!token.kind.is(TokenTag::Ident) || token.kind.text().size() != 1) {
        // Zero stands for anything that is not a one-letter identifier, so callers can switch on
        // the result and let every other token fall into the default case.
        return 0;
    }
    return to_ascii_upper(token.kind.text()[0]);
}

bool is_macro_parameter(const Token& token) noexcept {
    return token.kind.is(TokenTag::MacroAt) || token.kind.is(TokenTag::MacroArg);
}

// `(d1):(a2)`, the register pair of CAS2, tested before anything is read.
std::optional<IndirectPairOperand> register_pair_at(const Parser& parser) {
    // The cursor is on the first '(' and the tokens are counted from there: 1 register, 2 ')', 3
    // ':', 4 '(', 5 register, 6 ')'. That makes seven with the opening one, the number the caller
    // steps over on success. Only peeks are used, so a failed test leaves nothing to undo.
    const Token& first = peek_token(parser, 1);
    if (!first.kind.is(TokenTag::Ident) || !peek_token(parser, 2).kind.is(TokenTag::RParen) ||
        !peek_token(parser, 3).kind.is(TokenTag::Colon) ||
        !peek_token(parser, 4).kind.is(TokenTag::LParen) ||
        !peek_token(parser, 6).kind.is(TokenTag::RParen)) {
        return std::nullopt;
    }
    // Token 5 was not checked in the condition above. parse_pair_register answers an empty
    // reference for anything but an identifier, and the test for None below then rejects it.
    RegisterRef a = parse_pair_register(parser, first);
    RegisterRef b = parse_pair_register(parser, peek_token(parser, 5));
    // Two names that merely look like a pair, as in `(label):(a0)`, are refused here, and the
    // caller goes on to read the first parenthesis as an ordinary operand.
    if (a.kind == RegisterKind::None || b.kind == RegisterKind::None) {
        return std::nullopt;
    }
    return IndirectPairOperand{a.kind == RegisterKind::Address, a.number,
                               b.kind == RegisterKind::Address, b.number};
}

// Whether the '(' of an expression in parentheses only opened a longer
// expression, as in `(base+8)*2(a0)`.
bool continues_expression(const Token& token) noexcept {
    // These are the operators that can follow a closed parenthesis inside an expression. '(' is
    // left out because a base register may follow there, as in `(8)(a0)`, which
    // complete_expression_operand handles.
    switch (token.kind.tag()) {
    case TokenTag::Plus:
    case TokenTag::Minus:
    case TokenTag::Star:
    case TokenTag::Slash:
    case TokenTag::Amp:
    case TokenTag::Pipe:
    case TokenTag::Caret:
    case TokenTag::Shl:
    case TokenTag::Shr: return true;
    default: return false;
    }
}

// Where a parse is taken back, the diagnostics it stored go with it, so that
// parsing the same tokens again does not report them twice.
struct DiagnosticMark {
    // The number of records stored when the mark was taken; rewinding cuts the list back to this
    // length.
    std::size_t records;
    bool had_error;
    bool had_symbol_redef_error;
};

// Take the mark before the first parse that may be repeated. The two flags are saved with the
// count because cutting the list alone would leave an error flagged with no record behind it.
DiagnosticMark mark_diagnostics(const Diagnostics& sink) noexcept {
    return {sink.records.size(), sink.had_error, sink.had_symbol_redef_error};
}

void rewind_diagnostics(Diagnostics& sink, const DiagnosticMark& mark) {
    // With no new records there is nothing to take back. With entries in sink.keys nothing is
    // taken back either, because the mark holds no state for the keys and the list would no longer
    // agree with them.
    if (sink.records.size() <= mark.records || !sink.keys.empty()) {
        return;
    }
    sink.records.resize(mark.records);
    sink.had_error = mark.had_error;
    sink.had_symbol_redef_error = mark.had_symbol_redef_error;
}

// "expected An or PC in indirect EA" after `(e,`: a guess at a register
// alias not known yet, reported at its category's level.
Operand unresolved_base(Parser& parser, Diagnostics& sink, const Token& at, Expr expr,
                        std::uint32_t start) {
    // The displacement already read is kept as an absolute address, so the statement still gets an
    // operand after the report. Everything up to and including the next ')' is skipped, which
    // keeps the unread base from being taken for further operands.
    report(sink, ReportLevel::ByCategory, WarningCategory::EqurUnresolved,
           {parser.file_name, at.start, at.end}, "expected An or PC in indirect EA");
    skip_past_close_paren(parser);
    return finish_operand(parser, AbsoluteOperand{.addr = std::move(expr)}, start);
}

// `(e,` and what follows the comma (the cursor after it).
Operand parse_after_displacement(Parser& parser, Diagnostics& sink, Expr expr,
                                 std::optional<m68k::OpSize> size, const Token& open) {
    // The tests below run from the most specific base to the least: address register, pc, a bare
    // index register, ZA0 to ZA7, then the report for an unknown name. Their order matters,
    // because an address register would also pass names_register and be read as an index.
    const std::uint32_t start = open.start;
    // A size written as its own tokens was read by the caller. Otherwise it may still be inside
    // the last name of the expression: `(label.w,a0)` gives Word here and leaves the symbol as
    // `label`.
    if (!size) {
        size = strip_symbol_size_suffix(expr);
    }
    const Token u = current_token(parser);
    if (u.kind.is(TokenTag::Ident)) {
        const std::string_view text = u.kind.text();
        // A '*' after the register is a scale, and only an index has one. So in `(4,a0*2)` a0 is
        // not the base; it falls through to the case of an index without a base.
        if (auto reg = address_register(parser, text);
            reg && !peek_token(parser, 1).kind.is(TokenTag::Star)) {
            advance(parser);
            // Without a second comma this is `(d,An)`. With one, the register was the base and an
            // index follows.
            if (!skip_comma(parser)) {
                accept_token(parser, TokenTag::RParen);
                return finish_displacement(parser, *reg, size, std::move(expr), start);
            }
            IndexRegister index = parse_index_register(parser, sink);
            accept_token(parser, TokenTag::RParen);
            return finish_operand(parser,
                                  IndexedOperand{.reg = *reg,
                                                 .disp_size = size,
                                                 .disp = std::move(expr),
                                                 .index = std::move(index)},
                                  start);
        }
        // The size may be part of the identifier, so both `pc` and `pc.w` have to be recognised
        // below.
        const SizeSplit split = split_size_suffix(text);
        if (is_pc_word(text) || (split.size && is_pc_word(split.base))) {
            // A size written on the pc itself (`pc.w`) is no displacement size.
            const auto disp_size = is_pc_word(text) ? size : std::nullopt;
            advance(parser);
            if (skip_comma(parser)) {
                IndexRegister index = parse_index_register(parser, sink);
                accept_token(parser, TokenTag::RParen);
                return finish_operand(parser,
                                      PcIndexedOperand{.disp_size = disp_size,
                                                       .disp = std::move(expr),
                                                       .index = std::move(index)},
                                      start);
            }
            accept_token(parser, TokenTag::RParen);
            return finish_operand(parser, PcDisplacementOperand{std::move(expr)}, start);
        }
        // The cursor stays on the register, unlike in the cases above, because
        // parse_index_register reads the name itself together with its size and scale.
        if (names_register(parser, text)) {
            // A displacement directly followed by an index, with no base: PC-relative.
            IndexRegister index = parse_index_register(parser, sink);
            accept_token(parser, TokenTag::RParen);
            return finish_operand(parser,
                                  PcIndexedOperand{.disp_size = std::nullopt,
                                                   .disp = std::move(expr),
                                                   .index = std::move(index)},
                                  start);
        }
        // All ten digits are let in although only 0 to 7 are valid. ZA8 and ZA9 thus get a message
        // of their own instead of the general one about an unresolved base.
        if (text.size() == 3 && to_ascii_upper(text[0]) == 'Z' && to_ascii_upper(text[1]) == 'A' &&
            text[2] >= '0' && text[2] <= '9') {
            // The digit becomes its number: for `za3`, '3' - '0' is 3.
            auto base = static_cast<std::uint8_t>(text[2] - '0');
            if (base > 7) {
                std::string upper{to_ascii_upper(text[0]), to_ascii_upper(text[1]), text[2]};
                report(sink, ReportLevel::Error, WarningCategory::OperandError,
                       {parser.file_name, u.start, u.end},
                       "invalid suppressed base register '" + upper + "'; expected ZA0..ZA7");
                // After the report parsing goes on with a number in the valid range, so that the
                // rest of the operand is still consumed.
                base = 0;
            }
            advance(parser);
            if (skip_comma(parser)) {
                IndexRegister index = parse_index_register(parser, sink);
                (void)parse_displacement_size(parser);
                accept_token(parser, TokenTag::RParen);
                return finish_operand(parser,
                                      BaseSuppressedIndexedOperand{.base_field = base,
                                                                   .disp = std::move(expr),
                                                                   .index = std::move(index)},
                                      start);
            }
            accept_token(parser, TokenTag::RParen);
            MemoryIndirectOperand memory;
            memory.bd = std::move(expr);
            memory.od = Expr::integer(0, token_span(open));
            return finish_operand(parser, std::move(memory), start);
        }
        // What remains is a plain name that is no known register, most likely an alias that gets
        // its definition further down.
        return unresolved_base(parser, sink, u, std::move(expr), start);
    }
    // A macro parameter in the place of the base can stand for any register until it is expanded.
    // The operand is given register 0 as a placeholder, and only its shape is worked out here.
    if (is_macro_parameter(u)) {
        advance(parser);
        // Steps over a size such as the `.w` of `\1.w`. Left in place, the dot would hide the
        // comma from skip_comma and the index would not be read.
        if (current_token(parser).kind.is(TokenTag::Dot) &&
            peek_token(parser, 1).kind.is(TokenTag::Ident)) {
            advance(parser);
            advance(parser);
        }
        if (!skip_comma(parser)) {
            accept_token(parser, TokenTag::RParen);
            // Neither the parameter's register nor a size is known, hence register 0 and no
            // displacement size.
            return finish_displacement(parser, 0, std::nullopt, std::move(expr), start);
        }
        IndexRegister index = parse_index_register(parser, sink);
        accept_token(parser, TokenTag::RParen);
        return finish_operand(parser,
                              IndexedOperand{.disp_size = std::nullopt,
                                             .disp = std::move(expr),
                                             .index = std::move(index)},
                              start);
    }
    if (u.kind.is(TokenTag::LBracket)) {
        // `(od,[bd,An,Xn])`: the displacement in front is the outer one.
        Operand memory = parse_memory_indirect(parser, sink, open.start, open.end);
        accept_token(parser, TokenTag::RParen);
        // Which of the two types comes back depends on whether the index stood inside the
        // brackets, so both are tried. The zero or inner value of od is replaced by the
        // displacement written in front.
        if (auto* fields = operand_payload<MemoryIndirectOperand>(memory)) {
            fields->od = std::move(expr);
        } else if (auto* pre = operand_payload<MemoryIndirectPreIndexedOperand>(memory)) {
            pre->od = std::move(expr);
        }
        // The span set inside parse_memory_indirect ended before the closing ')' was accepted, so
        // it is measured again from the outer '('.
        memory.span = span_from(parser, start);
        return memory;
    }
    return unresolved_base(parser, sink, u, std::move(expr), start);
}

// `(e)`, `(e,...)` and the absolute forms `(label).w` (the cursor on the
// first token inside).
Operand parse_expression_in_parentheses(Parser& parser, Diagnostics& sink, const Token& open,
                                        std::size_t open_index) {
    // Reads the expression once and lets the token after it decide the form: a comma leads to a
    // base, ')' followed by '+', '.' or '(' to the forms below, and an operator to a second parse
    // from open_index. The cursor must be just past the '(' on entry.
    const std::uint32_t start = open.start;
    const Token first = current_token(parser);
    // Taken before the expression is read, so that a second parse can drop whatever the first one
    // reported.
    const DiagnosticMark mark = mark_diagnostics(sink);
    Expr expr = parse_expression(parser, 0, sink);
    // The size counts only when a comma follows. For `(e)` alone the size is written after the
    // parenthesis and is looked for there.
    std::optional<m68k::OpSize> size = parse_displacement_size(parser);
    if (skip_comma(parser)) {
        return parse_after_displacement(parser, sink, std::move(expr), size, open);
    }
    accept_token(parser, TokenTag::RParen);
    const Token& after = current_token(parser);
    if (after.kind.is(TokenTag::Plus)) {
        // `(\1)+`, and `(name)+` with a name that may become an address
        // register alias later.
        const Token& next = peek_token(parser, 1);
        // Tells the post-increment from a sum. In `(base)+4` a number follows the '+', so the
        // operand is left to the reparse below; in `(name)+,d0` a comma follows and the '+'
        // belongs to the parenthesis.
        const bool operand_follows = next.kind.is(TokenTag::Ident) || next.kind.is(TokenTag::Int) ||
                                     next.kind.is(TokenTag::Hash) || next.kind.is(TokenTag::LParen);
        // A leading macro argument needs no look at what follows the '+'; a symbol does. Both
        // yield register 0 as a placeholder, since the real register is not known yet.
        if (first.kind.is(TokenTag::MacroArg) ||
            (expr.kind() == ExprKind::Symbol && !operand_follows)) {
            advance(parser);
            return finish_operand(parser, PostIncrementOperand{0}, start);
        }
    }
    Operand result;
    if (after.kind.is(TokenTag::Dot) && single_letter(peek_token(parser, 1)) != 0) {
        // W and S select the short absolute form, L and B go through finish_absolute, and any
        // other letter leaves the dot and the letter unread for the statement to deal with.
        switch (single_letter(peek_token(parser, 1))) {
        case 'W':
        case 'S':
            advance(parser);
            advance(parser);
            result = finish_operand(parser, AbsoluteShortOperand{std::move(expr)}, start);
            break;
        case 'L':
        case 'B': {
            // Must be read before the two advances, since the peek counts from the cursor and
            // would otherwise look beyond the size letter.
            const bool force_long = single_letter(peek_token(parser, 1)) == 'L';
            advance(parser);
            advance(parser);
            result = finish_absolute(parser, force_long, std::move(expr), start);
            break;
        }
        default: result = finish_operand(parser, AbsoluteOperand{.addr = std::move(expr)}, start); break;
        }
    } else if (after.kind.is(TokenTag::LParen)) {
        // As in `(8)(a0)`: the first parenthesis was the displacement and the second holds the
        // base.
        result = complete_expression_operand(parser, std::move(expr), start, sink);
    } else {
        result = finish_operand(parser, AbsoluteOperand{.addr = std::move(expr)}, start);
    }
    // An operator after a plain absolute shows that the ')' closed only a part of the expression.
    // For `(base+8)*2(a0)` the first pass stops at '*'; the parse then restarts at the '(', reads
    // the whole product and hands `(a0)` to complete_expression_operand.
    if (result.kind() == OperandKind::Absolute && continues_expression(current_token(parser))) {
        // The rewind comes before the second parse. In the other order it would delete the
        // messages of the parse that counts.
        rewind_diagnostics(sink, mark);
        parser.cursor = open_index;
        Expr whole = parse_expression(parser, 0, sink);
        return complete_expression_operand(parser, std::move(whole), start, sink);
    }
    return result;
}

} // namespace

RegisterRef parse_pair_register(const Parser& parser, const Token& token) {
    // The empty reference has to carry kind None: register_pair_at relies on that to reject a
    // token that is not an identifier.
    if (!token.kind.is(TokenTag::Ident)) {
        return {};
    }
    return register_or_alias(parser, token.kind.text());
}

void skip_past_close_paren(Parser& parser) noexcept {
    // The first ')' ends the skip, without counting nested ones. On a line with none the cursor
    // stops at the line end and does not cross into the next statement.
    while (!at_line_end(parser)) {
        const bool close = current_token(parser).kind.is(TokenTag::RParen);
        advance(parser);
        if (close) {
            return;
        }
    }
}

// Consumes the dot and the letter together or neither of them, so a caller may try this at a
// position where no size is written. S counts as Word, like W.
std::optional<m68k::OpSize> parse_displacement_size(Parser& parser) noexcept {
    if (!current_token(parser).kind.is(TokenTag::Dot)) {
        return std::nullopt;
    }
    std::optional<m68k::OpSize> size;
    switch (single_letter(peek_token(parser, 1))) {
    case 'B': size = m68k::OpSize::Byte; break;
    case 'W':
    case 'S': size = m68k::OpSize::Word; break;
    case 'L': size = m68k::OpSize::Long; break;
    // Returns before the cursor moves, so a dot that starts something else is still there for the
    // next reader.
    default: return std::nullopt;
    }
    advance(parser);
    advance(parser);
    return size;
}

std::optional<m68k::OpSize> strip_symbol_size_suffix(Expr& expr) noexcept {
    // A suffix can only sit on the name written last, so the walk takes the right side of each
    // binary node and the only child of others. In `a+b.w` it reaches `b.w`, renames it to `b` and
    // returns Word.
    Expr* leaf = &expr;
    while (leaf->child_count() != 0) {
        leaf = leaf->kind() == ExprKind::Binary ? &leaf->right() : &leaf->left();
    }
    if (!leaf->is_name()) {
        return std::nullopt;
    }
    SizeSplit split = split_size_suffix(leaf->name());
    if (!split.size) {
        return std::nullopt;
    }
    // A register with a size, such as `d0.w`, keeps its name whole. Only plain symbols are held
    // back like this: a local label may be spelt like a register and still lose its suffix.
    if (leaf->kind() == ExprKind::Symbol && is_register_base(split.base)) {
        return std::nullopt;
    }
    leaf->set_name(split.base);
    return split.size;
}

Expr parse_displacement(Parser& parser, Diagnostics& sink) {
    // For places where the operand has no field for the size: it is accepted in either spelling
    // and dropped, and only the expression is returned.
    const Token token = current_token(parser);
    if (token.kind.is(TokenTag::Ident)) {
        SizeSplit split = split_size_suffix(token.kind.text());
        // A sized name that is no register becomes a symbol at once, `label.w` giving `label`. A
        // register name goes through the general parse instead.
        if (split.size && register_or_alias(parser, split.base).kind == RegisterKind::None) {
            advance(parser);
            return Expr::symbol(split.base, token_span(token));
        }
    }
    Expr expr = parse_expression(parser, 0, sink);
    // The separate tokens are tried first; the suffix inside the name is only looked for when
    // there were none.
    if (!parse_displacement_size(parser)) {
        (void)strip_symbol_size_suffix(expr);
    }
    return expr;
}

Operand parse_memory_indirect(Parser& parser, Diagnostics& sink, std::uint32_t start,
                              std::uint32_t end) {
    // The cursor is on '['. The function reads as far as the outer displacement but leaves the
    // closing ')' to its callers, which accept it and then set the span again. start and end are
    // the position given to displacements that are not written.
    advance(parser);
    MemoryIndirectFields fields;
    // Both displacements start as zero, so `([a0])` comes out with bd = 0 and od = 0 without
    // special cases.
    fields.bd = Expr::integer(0, {start, end});
    fields.od = Expr::integer(0, {start, end});
    // Decides the result type at the end: true gives the pre-indexed operand, false the plain
    // memory-indirect one, with or without an index after the brackets.
    bool index_inside = false;

    // The first element: a base register, the pc, or the base displacement.
    const Token first = current_token(parser);
    const Token& second = peek_token(parser, 1);
    std::optional<std::uint8_t> base;
    // A '*' marks a scaled index, as in `[a0*2]`, so such a register is not taken as the base.
    if (first.kind.is(TokenTag::Ident) && !second.kind.is(TokenTag::Star)) {
        base = address_register(parser, first.kind.text());
    }
    const SizeSplit split =
        first.kind.is(TokenTag::Ident) ? split_size_suffix(first.kind.text()) : SizeSplit{};
    if (base) {
        fields.base = base;
        advance(parser);
    } else if (first.kind.is(TokenTag::Ident) && is_pc_word(first.kind.text())) {
        fields.pc_base = true;
        advance(parser);
    } else if (first.kind.is(TokenTag::Ident) && split.size &&
               register_or_alias(parser, split.base).kind == RegisterKind::None) {
        // The size is part of the identifier: `[table.w,a0]` gives bd = table with size Word.
        fields.bd = Expr::symbol(split.base, token_span(first));
        fields.bd_size = split.size;
        advance(parser);
    } else if (first.kind.is(TokenTag::Dot) && second.kind.is(TokenTag::Ident)) {
        // A local label arrives as two tokens, the dot and the name. The symbol gets the name
        // without its size, and a span that covers both tokens.
        const SizeSplit local = split_size_suffix(second.kind.text());
        fields.bd = Expr::local_symbol(local.base, {first.start, second.end});
        fields.bd_size = local.size;
        advance(parser);
        advance(parser);
    } else {
        fields.bd = parse_expression(parser, 0, sink);
        fields.bd_size = parse_displacement_size(parser);
    }

    // Further elements: a base register when none is set yet, else the index.
    while (skip_comma(parser)) {
        const Token element = current_token(parser);
        // A comma directly before ']' or the end of the input ends the list instead of being read
        // as an empty index.
        if (element.kind.is(TokenTag::RBracket) || element.kind.is(TokenTag::Eof)) {
            break;
        }
        const bool ident = element.kind.is(TokenTag::Ident);
        // A size or a scale makes a register an index even while no base is set: in `[8,a1.l]` a1
        // is the index, in `[8,a1]` the base.
        const bool looks_like_index = ident && (split_size_suffix(element.kind.text()).size ||
                                                peek_token(parser, 1).kind.is(TokenTag::Star));
        if (ident && !looks_like_index && !fields.base && !fields.pc_base) {
            if (auto reg = address_register(parser, element.kind.text())) {
                fields.base = reg;
                advance(parser);
                continue;
            }
            if (is_pc_word(element.kind.text())) {
                fields.pc_base = true;
                advance(parser);
                continue;
            }
        }
        IndexRegister index = parse_index_register(parser, sink);
        // `[a0,d1,2]`: a scale written as a further element.
        if (current_token(parser).kind.is(TokenTag::Comma) &&
            peek_token(parser, 1).kind.is(TokenTag::Int) &&
            peek_token(parser, 2).kind.is(TokenTag::RBracket)) {
            // The lookahead demanded the ']' right after the number, so only a last element counts
            // as a scale. For `[a0,d1,2]` the scale becomes 2; larger values keep just their low
            // eight bits.
            advance(parser);
            index.scale = static_cast<std::uint8_t>(current_token(parser).kind.int_value() & 0xFF);
            advance(parser);
        }
        fields.index = std::move(index);
        // An index is the last thing read inside the brackets, so the loop stops here.
        index_inside = true;
        break;
    }
    accept_token(parser, TokenTag::RBracket);

    // After the brackets: a post-index and an outer displacement.
    if (skip_comma(parser)) {
        const Token& token = current_token(parser);
        // A name after the brackets is an index if it is a register, or if something else follows
        // it: `],x,8)` and `],x*4,8)` both have a further comma, the second at token 3. A lone
        // unknown name, as in `],x)`, is the outer displacement.
        const bool post_index =
            token.kind.is(TokenTag::Ident) && (names_register(parser, token.kind.text()) ||
                                               peek_token(parser, 1).kind.is(TokenTag::Comma) ||
                                               (peek_token(parser, 1).kind.is(TokenTag::Star) &&
                                                peek_token(parser, 3).kind.is(TokenTag::Comma)));
        if (!post_index) {
            fields.od = parse_displacement(parser, sink);
        } else if (!index_inside) {
            // Reached only when the brackets held no index, since an operand has room for one.
            // Otherwise the second index stays unread and the statement finds it.
            fields.index = parse_index_register(parser, sink);
            if (skip_comma(parser)) {
                fields.od = parse_displacement(parser, sink);
            }
        }
    }

    if (index_inside) {
        MemoryIndirectPreIndexedOperand pre;
        // The fields live in a base class shared by both operand types, and this assignment moves
        // them into that part of the new operand.
        static_cast<MemoryIndirectFields&>(pre) = std::move(fields);
        return finish_operand(parser, std::move(pre), start);
    }
    MemoryIndirectOperand memory;
    static_cast<MemoryIndirectFields&>(memory) = std::move(fields);
    return finish_operand(parser, std::move(memory), start);
}

Operand parse_parenthesised_operand(Parser& parser, Diagnostics& sink) {
    const Token open = current_token(parser);
    const std::size_t open_index = parser.cursor;
    const std::uint32_t start = open.start;
    // Tested first because the pair starts like `(An)` or `(name)`; after the '(' is consumed the
    // peek positions would no longer fit.
    if (auto pair = register_pair_at(parser)) {
        for (int i = 0; i < 7; ++i) {
            advance(parser);
        }
        return finish_operand(parser, *pair, start);
    }
    advance(parser);
    const Token t = current_token(parser);
    switch (t.kind.tag()) {
    case TokenTag::RParen:
        advance(parser);
        // Empty parentheses count as the immediate value 0, with a span over both characters.
        return Operand::make(ImmediateOperand{Expr::integer(0, {start, t.end})}, {start, t.end});
    case TokenTag::LBracket: {
        Operand memory = parse_memory_indirect(parser, sink, open.start, open.end);
        accept_token(parser, TokenTag::RParen);
        // Extends the span over the ')' accepted just now.
        memory.span = span_from(parser, start);
        return memory;
    }
    case TokenTag::Backslash: {
        // `(\name)` and `(\name)+`: a named macro parameter standing for an
        // address register.
        advance(parser);
        const Token& name = current_token(parser);
        // The name must touch the backslash. With a space between them it is left alone and not
        // taken as part of the parameter.
        if (name.kind.is(TokenTag::Ident) && name.start == t.end) {
            advance(parser);
        }
        (void)parse_displacement_size(parser);
        accept_token(parser, TokenTag::RParen);
        if (accept_token(parser, TokenTag::Plus)) {
            return finish_operand(parser, PostIncrementOperand{0}, start);
        }
        return finish_operand(parser, IndirectOperand{0}, start);
    }
    case TokenTag::Ident: {
        const std::string_view text = t.kind.text();
        // Registers are tried before anything else, then the pc, then an index in first place.
        // Only a name that is none of these is read as the start of an expression.
        if (auto reg = address_register(parser, text)) {
            advance(parser);
            if (!skip_comma(parser)) {
                accept_token(parser, TokenTag::RParen);
                if (accept_token(parser, TokenTag::Plus)) {
                    return finish_operand(parser, PostIncrementOperand{*reg}, start);
                }
                return finish_operand(parser, IndirectOperand{*reg}, start);
            }
            const Token& after = current_token(parser);
            // A number, '(' or '-' cannot start an index register, so `(a0,-4)` is read as
            // displacement -4 on a0. An identifier goes to parse_index_register.
            if (after.kind.is(TokenTag::Int) || after.kind.is(TokenTag::LParen) ||
                after.kind.is(TokenTag::Minus)) {
                // `(An,d)`: the displacement after the register.
                Expr disp = parse_expression(parser, 0, sink);
                auto size = parse_displacement_size(parser);
                accept_token(parser, TokenTag::RParen);
                return finish_displacement(parser, *reg, size, std::move(disp), start);
            }
            IndexRegister index = parse_index_register(parser, sink);
            (void)parse_displacement_size(parser);
            accept_token(parser, TokenTag::RParen);
            // No displacement is written in `(An,Xn)`, so it is zero with an empty span at the
            // '('.
            return finish_operand(parser,
                                  IndexedOperand{.reg = *reg,
                                                 .disp_size = std::nullopt,
                                                 .disp = Expr::integer(0, {start, start}),
                                                 .index = std::move(index)},
                                  start);
        }
        if (is_pc_word(text)) {
            advance(parser);
            const Token& comma = current_token(parser);
            const Token& index_token = peek_token(parser, 1);
            // The comma is consumed only when something that can be an index follows. Otherwise it
            // stays on the line and the operand is plain `(pc)` with displacement 0.
            if (comma.kind.is(TokenTag::Comma) &&
                (index_token.kind.is(TokenTag::Ident) || is_macro_parameter(index_token))) {
                // `(pc,Xn)` reads its index as `(An,Xn)` does.
                advance(parser);
                IndexRegister index = parse_index_register(parser, sink);
                (void)parse_displacement_size(parser);
                accept_token(parser, TokenTag::RParen);
                return finish_operand(parser,
                                      PcIndexedOperand{.disp_size = std::nullopt,
                                                       .disp = Expr::integer(0, {start, start}),
                                                       .index = std::move(index)},
                                      start);
            }
            accept_token(parser, TokenTag::RParen);
            return finish_operand(parser, PcDisplacementOperand{Expr::integer(0, {start, start})}, start);
        }
        const Token& after = peek_token(parser, 1);
        // A register followed by neither '*' nor ',' does not qualify, so `(d1)` goes on to the
        // expression parse.
        if ((after.kind.is(TokenTag::Star) || after.kind.is(TokenTag::Comma)) &&
            names_register(parser, text)) {
            // The index first, and no base: `(d1,bd)`, `(d1.w*4)`.
            IndexRegister index = parse_index_register(parser, sink);
            // The base displacement is optional: `(d1.w*4)` gets zero. An unset base_field tells
            // this form from the ZA0 to ZA7 forms, which store a number.
            Expr bd = skip_comma(parser) ? parse_displacement(parser, sink)
                                         : Expr::integer(0, {start, start});
            accept_token(parser, TokenTag::RParen);
            return finish_operand(parser,
                                  BaseSuppressedIndexedOperand{.base_field = std::nullopt,
                                                               .disp = std::move(bd),
                                                               .index = std::move(index)},
                                  start);
        }
        return parse_expression_in_parentheses(parser, sink, open, open_index);
    }
    case TokenTag::Int:
    case TokenTag::MacroArg:
    case TokenTag::NumericRef:
    case TokenTag::Hash:
    case TokenTag::LParen:
    case TokenTag::Plus:
    case TokenTag::Minus:
    case TokenTag::Caret:
    case TokenTag::Dot: return parse_expression_in_parentheses(parser, sink, open, open_index);
    default: break;
    }
    // No operand can begin with this token. It is reported once, the parenthesis is skipped, and
    // an absolute zero takes its place so that the statement still has an operand to carry on
    // with.
    report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
           {parser.file_name, t.start, t.end}, "unexpected token in indirect EA");
    skip_past_close_paren(parser);
    return finish_operand(parser, AbsoluteOperand{.addr = Expr::integer(0, token_span(t))}, start);
}

} // namespace asm_core
