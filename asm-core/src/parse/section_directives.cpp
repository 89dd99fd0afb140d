/*
 * Reads directive operands token by token from the parser's current position; each reader advances
 * over what it accepts and leaves the rest of the line to its caller. The readers return a result
 * even when the operands are malformed: they fill in what they could read, keep defaults for the
 * rest and put the problems they report in the sink. For a named section the steps run in written
 * order, name, type, attribute, entry size, and each needs a comma before it. Register names are
 * tried as built-in names before the parser's aliases. OPSYN aliases are not returned but stored
 * in the parser, so they affect the lines parsed afterwards.
 */
#include "asm-core/src/parse/section_directives.hpp"

#include <string>

#include <fmt/format.h>

#include "asm-core/src/parse/expr.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/parse/names.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

namespace {

// Token ends are exclusive, so a token ending at offset 5 touches one starting at 5; any blank
// between them makes the offsets differ.
bool adjacent(const Token& before, const Token& after) noexcept {
    return before.end == after.start;
}

// The source text from one token's start to another's end.
std::string_view source_between(const Parser& parser, const Token& first, const Token& last) {
    // Guards the substr below: a start past the end of the source would make it throw, and
    // reversed offsets would give a meaningless length.
    if (first.start > last.end || last.end > parser.source.size()) {
        return {};
    }
    return parser.source.substr(first.start, last.end - first.start);
}

// Words and strings are taken as they are, while a dotted name is cut from the source because it
// spans several tokens. A number is consumed but gives an empty name. At a line end nothing is
// consumed or reported, and an unexpected token is reported but left current.
std::string_view section_name(Parser& parser, Diagnostics& sink) {
    const Token first = current_token(parser);
    switch (first.kind.tag()) {
    case TokenTag::Ident:
    case TokenTag::Str:
        advance(parser);
        return first.kind.text();
    case TokenTag::Int:
        advance(parser);
        return {};
    case TokenTag::Dot: {
        advance(parser);
        if (!current_token(parser).kind.is(TokenTag::Ident)) {
            return {};
        }
        // ".text.startup", ".gnu-linkonce": the name runs over the glued
        // identifiers, dots and minus signs.
        Token last = current_token(parser);
        advance(parser);
        for (;;) {
            const Token& next = current_token(parser);
            const bool glue = next.kind.is(TokenTag::Ident) || next.kind.is(TokenTag::Minus) ||
                              next.kind.is(TokenTag::Dot);
            // Requiring the offsets to touch makes a blank end the name: ".text -x" gives ".text"
            // and leaves the minus sign as the current token.
            if (!glue || !adjacent(last, next)) {
                break;
            }
            last = next;
            advance(parser);
        }
        return source_between(parser, first, last);
    }
    case TokenTag::Newline:
    case TokenTag::Eof:
        return {};
    default:
        report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
               {parser.file_name, first.start, first.end}, "expected identifier");
        return {};
    }
}

// The section type after the name: a word or string, or a number for the
// heritage numbered forms (0 code, 1 and -1 data, 2 bss).
std::string_view section_type(Parser& parser) {
    // A copy, because the switch still reads this token after the parser has advanced past it.
    const Token token = current_token(parser);
    advance(parser);
    switch (token.kind.tag()) {
    case TokenTag::Ident:
    case TokenTag::Str:
        return token.kind.text();
    case TokenTag::Int:
        switch (token.kind.int_value()) {
        case 0: return "code";
        case 1: return "data";
        case 2: return "bss";
        default: return {};
        }
    // -1 arrives as a minus token and the number 1. If something else follows, the minus stays
    // consumed, the token after it is left current and the type is empty.
    case TokenTag::Minus: {
        const Token& number = current_token(parser);
        if (number.kind.is(TokenTag::Int) && number.kind.int_value() == 1) {
            advance(parser);
            return "data";
        }
        return {};
    }
    default:
        return {};
    }
}

std::string ascii_lower_text(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = to_ascii_lower(c);
    }
    return lower;
}

std::string ascii_upper_text(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = to_ascii_upper(c);
    }
    return upper;
}

// A run of registers sharing one letter: number n is valid below count and has the code first_code
// + n. With {'A', 8, 8}, "a3" gives 8 + 3 = 11, and "A8" is rejected.
struct EqurRegisterName {
    char letter;
    std::uint8_t first_code;
    std::uint8_t count;
};

// D0-D7, A0-A7 and R0-R15, either case.
std::optional<std::uint8_t> equr_register_code(std::string_view name) noexcept {
    // Has to be tested before the digit loop, which would reject the 'p'. The result is the same
    // code as A7.
    if (equal_ignoring_ascii_case(name, "sp")) {
        return 15;
    }
    constexpr EqurRegisterName families[] = {{'D', 0, 8}, {'A', 8, 8}, {'R', 0, 16}};
    // One letter and one or two digits, so the number is at most 99 and cannot overflow.
    if (name.size() < 2 || name.size() > 3) {
        return std::nullopt;
    }
    unsigned number = 0;
    for (char c : name.substr(1)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (name.size() == 3 && name[1] == '0') {
        return std::nullopt;  // "r01" is no register
    }
    for (const EqurRegisterName& family : families) {
        if (to_ascii_upper(name[0]) == family.letter && number < family.count) {
            return static_cast<std::uint8_t>(family.first_code + number);
        }
    }
    return std::nullopt;
}

} // namespace

SectionOperands read_named_section(Parser& parser, Diagnostics& sink, bool dotted) {
    SectionOperands operands;
    operands.dotted = dotted ? 1 : 0;
    operands.name = section_name(parser, sink);
    // A missing comma ends the operands, and the later fields keep their defaults.
    if (!skip_comma(parser)) {
        return operands;
    }
    operands.type = section_type(parser);
    if (!skip_comma(parser)) {
        return operands;
    }
    // The attribute may be absent or unrecognised. An unknown word is not consumed, so no comma is
    // found after it and no entry size is read. An empty slot is allowed: in "name,type,,4" the
    // second comma is followed directly by the third, and 4 becomes the entry size.
    const Token& attribute = current_token(parser);
    if (attribute.kind.is(TokenTag::Ident)) {
        std::string_view word = attribute.kind.text();
        if (word.starts_with('@') || word.starts_with('%')) {
            word.remove_prefix(1);
        }
        if (equal_ignoring_ascii_case(word, "nobits")) {
            operands.nobits = 1;
            advance(parser);
        } else if (equal_ignoring_ascii_case(word, "progbits")) {
            operands.progbits = 1;
            advance(parser);
        }
    }
    if (skip_comma(parser)) {
        operands.entry_size = std::make_unique<Expr>(parse_expression_default(parser, sink));
    }
    return operands;
}

SymbolSizeBody read_symbol_size(Parser& parser, Diagnostics& sink) {
    SymbolSizeBody body;
    body.name = read_gas_symbol_name(parser, sink);
    // The result is ignored because the comma is optional: "name 4" and "name, 4" read alike.
    skip_comma(parser);
    body.size = parse_expression_default(parser, sink);
    return body;
}

SymbolTypeBody read_symbol_type(Parser& parser, Diagnostics& sink) {
    SymbolTypeBody body;
    body.name = read_gas_symbol_name(parser, sink);
    skip_comma(parser);
    const Token& first = current_token(parser);
    std::string_view word;
    if (first.kind.is(TokenTag::Ident) || first.kind.is(TokenTag::Str)) {
        word = first.kind.text();
        if (first.kind.is(TokenTag::Ident) && word.starts_with('@')) {
            word.remove_prefix(1);
        }
        advance(parser);
    } else if (first.kind.is(TokenTag::Hash)) {
        advance(parser);
        if (!current_token(parser).kind.is(TokenTag::Ident)) {
            return body;
        }
        word = current_token(parser).kind.text();
        advance(parser);
    } else {
        report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
               {parser.file_name, first.start, first.end},
               "expected @function or @object after .type");
        return body;
    }
    // Lower-cased once, so every spelling below matches in either case.
    const std::string lower = ascii_lower_text(word);
    if (lower == "1" || lower == "object" || lower == "stt_object") {
        body.symbol_type = 1;
    } else if (lower == "2" || lower == "function" || lower == "stt_func") {
        body.symbol_type = 2;
    } else {
        const ExprSpan after = current_span(parser);
        // The level is left to the category here, and symbol_type keeps its default.
        report(sink, ReportLevel::ByCategory, WarningCategory::SyntaxError,
               {parser.file_name, after.start, after.end},
               fmt::format("unrecognised .type kind '{}', defaulting to STT_NOTYPE", lower));
    }
    return body;
}

std::uint8_t read_equr_register(Parser& parser, Diagnostics& sink) {
    const Token& token = current_token(parser);
    // The offending token is reported but not consumed.
    if (!token.kind.is(TokenTag::Ident)) {
        report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
               {parser.file_name, token.start, token.end}, "expected register name after equr");
        return 0;
    }
    const std::string_view name = token.kind.text();
    advance(parser);
    // Built-in names win, so an alias spelled like a real register is never looked up. An unknown
    // name gives 0, the same code as D0 and R0, without a report from here.
    if (auto code = equr_register_code(name)) {
        return *code;
    }
    return lookup_register_alias(parser, name).value_or(0);
}

void register_opsyn_alias(Parser& parser, bool in_macro_body, std::string_view alias,
                          std::string_view target) {
    // An alias takes effect as soon as it is stored, so one from a body that may not be assembled
    // would change the meaning of later lines.
    if (alias.empty() || alias.find('\\') != std::string_view::npos || in_macro_body ||
        parser.dead_depth > 0 || parser.uncertain_depth > 0 || target.empty()) {
        return;
    }
    // A later OPSYN for the same alias replaces the earlier one. The target is stored as written
    // apart from case; it is not followed through other aliases here.
    parser.opsyn_aliases.insert_or_assign(ascii_upper_text(alias), ascii_upper_text(target));
}

} // namespace asm_core
