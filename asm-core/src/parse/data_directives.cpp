#include "asm-core/src/parse/data_directives.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "asm-core/src/model/expr_list.hpp"
#include "asm-core/src/parse/expr.hpp"
#include "asm-core/src/parse/framing.hpp"
#include "asm-core/src/parse/operand.hpp"
#include "asm-core/src/parse/static_eval.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

namespace {

using m68k::OpSize;

// Where an item list ends without a diagnostic: the line end, a '*'
// comment, and under GenPC the '}' of a brace block.
bool ends_data_list(const Parser& parser) noexcept {
    const Token& token = current_token(parser);
    return ends_line(token) || token.kind.is(TokenTag::Star) ||
           (token.kind.is(TokenTag::RBrace) && parser.options.genpc_syntax != 0);
}

// The bytes of a quoted operand: a string token's text, or the characters
// of a quoted constant (an Int token whose source is in quotes; a doubled
// quote stands for one). The lexer has already reported the escapes of a
// constant, so they are not reported twice.
std::vector<std::uint8_t> quoted_bytes(Parser& parser, const Token& token, Diagnostics& sink) {
    if (token.kind.is(TokenTag::Str)) {
        return string_token_bytes(parser, token.kind.text(), token_span(token), sink);
    }
    Diagnostics reported_by_lexer;
    const std::string_view text = token_text(parser, token);
    const char quote = text.front();
    std::string inner;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        inner += text[i];
        if (text[i] == quote && text[i + 1] == quote && i + 2 < text.size()) {
            ++i;
        }
    }
    return string_token_bytes(parser, inner, token_span(token), reported_by_lexer);
}

bool at_quoted_operand(const Parser& parser) noexcept {
    return current_token(parser).kind.is(TokenTag::Str) || is_quoted_string_token(parser);
}

// A count the statement must know while it is parsed. Inside a macro
// definition the text is a template and is read again when it is expanded.
std::int64_t parse_time_count(Parser& parser, Diagnostics& sink, const Expr& expr,
                              std::int64_t recovery, std::string_view message) {
    if (auto value = evaluate_statically(parser, expr, nullptr, sink)) {
        return *value;
    }
    if (!parser.in_macro_body) {
        report(sink, ReportLevel::Error, WarningCategory::ExprError,
               {parser.file_name, expr.span.start, expr.span.end}, message);
    }
    return recovery;
}

// The size written after an INIT value: a size token, or '.' and a name
// (b byte, l long, anything else word).
std::optional<OpSize> init_item_size(Parser& parser, Diagnostics& sink) {
    const Token& token = current_token(parser);
    if (token.kind.is(TokenTag::DotSize)) {
        const OpSize size = token.kind.size();
        advance(parser);
        return size;
    }
    if (!token.kind.is(TokenTag::Dot)) {
        return std::nullopt;
    }
    advance(parser);
    const Token& name = current_token(parser);
    if (!name.kind.is(TokenTag::Ident)) {
        report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
               {parser.file_name, name.start, name.end}, "expected identifier");
        return OpSize::Word;
    }
    advance(parser);
    const std::string_view text = name.kind.text();
    if (text.size() == 1 && to_ascii_lower(text[0]) == 'b') {
        return OpSize::Byte;
    }
    if (text.size() == 1 && to_ascii_lower(text[0]) == 'l') {
        return OpSize::Long;
    }
    return OpSize::Word;
}

// The size in bytes a size letter gives an argument: b 1, l 4, else 2.
std::uint32_t argument_size(char letter) noexcept {
    switch (to_ascii_lower(letter)) {
    case 'b': return 1;
    case 'l': return 4;
    default: return 2;
    }
}

std::uint32_t argument_size(OpSize size) noexcept {
    switch (size) {
    case OpSize::Byte: return 1;
    case OpSize::Long: return 4;
    default: return 2;
    }
}

struct ArgumentItem {
    std::string_view name;
    std::uint32_t size = 2;
    ExprSpan span;
};

ArgumentItem read_argument_item(Parser& parser, Diagnostics& sink) {
    ArgumentItem item;
    const Token first = current_token(parser);
    item.span = token_span(first);
    if (first.kind.is(TokenTag::Ident)) {
        item.name = first.kind.text();
        advance(parser);
    } else if (first.kind.is(TokenTag::Dot) && peek_token(parser, 1).kind.is(TokenTag::Ident)) {
        const Token name = peek_token(parser, 1);
        item.name = token_text(parser, Token{first.kind, first.start, name.end});
        item.span.end = name.end;
        advance(parser);
        advance(parser);
    } else {
        report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
               {parser.file_name, first.start, first.end}, "expected identifier");
    }
    const Token& suffix = current_token(parser);
    if (suffix.kind.is(TokenTag::DotSize)) {
        item.size = argument_size(suffix.kind.size());
        advance(parser);
    } else if (item.name.size() >= 3 && item.name[item.name.size() - 2] == '.') {
        item.size = argument_size(item.name.back());
        item.name.remove_suffix(2);
    }
    return item;
}

} // namespace

namespace {

// The items of a DC as they are read. While every item is a plain number
// only its bytes at the element's width and its span are kept (a line of
// millions of numbers then takes memory in proportion to its bytes); the
// first item of another kind turns the numbers read so far into
// expressions. The bytes give back the number's value as far as the
// element holds it, which is all that writing the element reads.
class DataItemReader {
public:
    explicit DataItemReader(OptionalSize size) {
        switch (size.value_or(OpSize::Word)) {
        case OpSize::Byte: width_ = 1; break;
        case OpSize::Word: width_ = 2; break;
        case OpSize::Long: width_ = 4; break;
        default: width_ = 0; break;
        }
    }

    void add(Expr item) {
        // A number wider than the element stays an expression: writing it
        // tells that its high bits are lost.
        if (width_ != 0 && item.kind() == ExprKind::Int &&
            fits_data_bits(item.int_value(), width_ * 8) &&
            bytes_.size() + width_ <= ExprList::max_packed_bytes) {
            const auto value = static_cast<std::uint64_t>(item.int_value());
            for (std::uint32_t k = width_; k-- > 0;) {
                bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
            }
            spans_.push_back(item.span);
            return;
        }
        unpack();
        items_.push_back(std::move(item));
    }

    void add_bytes(const std::vector<std::uint8_t>& bytes, ExprSpan span) {
        for (const std::uint8_t byte : bytes) {
            add(Expr::integer(byte, span));
        }
    }

    bool empty() const noexcept { return spans_.empty() && items_.empty(); }

    ExprList finish() {
        if (width_ != 0 && !bytes_.empty()) {
            return ExprList::packed(bytes_);
        }
        return ExprList(std::move(items_));
    }

private:
    void unpack() {
        if (width_ == 0) {
            return;
        }
        items_.reserve(spans_.size() + 1);
        for (std::size_t i = 0; i < spans_.size(); ++i) {
            std::uint64_t value = 0;
            for (std::uint32_t k = 0; k < width_; ++k) {
                value = value << 8 | bytes_[i * width_ + k];
            }
            items_.push_back(Expr::integer(static_cast<std::int64_t>(value), spans_[i]));
        }
        width_ = 0;
        bytes_ = {};
        spans_ = {};
    }

    std::uint32_t width_ = 0;  // 0: items are kept as expressions
    std::vector<std::uint8_t> bytes_;
    std::vector<ExprSpan> spans_;
    std::vector<Expr> items_;
};

} // namespace

DataConstantsBody read_data_constants(Parser& parser, Diagnostics& sink, OptionalSize size) {
    DataItemReader items(size);
    while (!ends_data_list(parser)) {
        const Token token = current_token(parser);
        if (token.kind.is(TokenTag::Str)) {
            items.add_bytes(quoted_bytes(parser, token, sink), token_span(token));
            advance(parser);
        } else if (size == OpSize::Byte && token.kind.is(TokenTag::Int) &&
                   is_quoted_string_token(parser) && token_text(parser, token).front() == '\'') {
            // A character constant of several characters in a byte list
            // gives its bytes one by one; of one character, one value.
            std::vector<std::uint8_t> bytes = quoted_bytes(parser, token, sink);
            if (bytes.size() > 1) {
                items.add_bytes(bytes, token_span(token));
                advance(parser);
            } else {
                items.add(parse_expression_default(parser, sink));
            }
        } else {
            items.add(parse_expression_default(parser, sink));
        }
        if (!skip_comma(parser)) {
            break;
        }
    }
    DataConstantsBody body;
    body.items = items.finish();
    body.size = size;
    return body;
}

ReserveSpaceBody read_reserve(Parser& parser, Diagnostics& sink, OptionalSize size) {
    ReserveSpaceBody body;
    body.size = size;
    body.count = parse_expression_default(parser, sink);
    if (skip_comma(parser)) {
        (void)parse_expression_default(parser, sink);
    }
    return body;
}

StatementBody read_space_or_fill(Parser& parser, Diagnostics& sink) {
    Expr count = parse_expression_default(parser, sink);
    const ExprSpan after_count = current_span(parser);
    if (!skip_comma(parser)) {
        ReserveSpaceBody reserve;
        reserve.size = OpSize::Byte;
        reserve.count = std::move(count);
        return make_body(std::move(reserve));
    }
    FillBody fill;
    fill.count = std::move(count);
    fill.element_size = Expr::integer(1, after_count);
    fill.value = parse_expression_default(parser, sink);
    return make_body(std::move(fill));
}

DataConstantsBody read_zero_terminated_strings(Parser& parser, Diagnostics& sink) {
    DataItemReader items(OpSize::Byte);
    for (;;) {
        const Token token = current_token(parser);
        if (!at_quoted_operand(parser)) {
            report(sink, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
                   {parser.file_name, token.start, token.end},
                   "expected string after .string/.asciz");
            break;
        }
        items.add_bytes(quoted_bytes(parser, token, sink), token_span(token));
        items.add(Expr::integer(0, token_span(token)));
        advance(parser);
        if (!skip_comma(parser)) {
            break;
        }
    }
    if (items.empty()) {
        items.add(Expr::integer(0, current_span(parser)));
    }
    DataConstantsBody body;
    body.items = items.finish();
    body.size = OpSize::Byte;
    return body;
}

DataConstantsBody read_length_prefixed_strings(Parser& parser, Diagnostics& sink) {
    DataItemReader items(OpSize::Byte);
    for (;;) {
        const Token token = current_token(parser);
        if (!at_quoted_operand(parser)) {
            report(sink, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
                   {parser.file_name, token.start, token.end}, "expected string after ASCIIL");
            break;
        }
        std::vector<std::uint8_t> bytes = quoted_bytes(parser, token, sink);
        // The length byte cannot tell a longer string: the bytes are kept as
        // written, but the mismatch is an error rather than a silent 255.
        if (bytes.size() > 255) {
            report(sink, ReportLevel::Error, WarningCategory::OperandError,
                   {parser.file_name, token.start, token.end},
                   fmt::format("ASCIIL string of {} bytes is longer than its length "
                               "byte can hold (255)",
                               bytes.size()));
        }
        const std::int64_t length = bytes.size() > 255 ? 255 : static_cast<std::int64_t>(bytes.size());
        items.add(Expr::integer(length, token_span(token)));
        items.add_bytes(bytes, token_span(token));
        advance(parser);
        if (!skip_comma(parser)) {
            break;
        }
    }
    DataConstantsBody body;
    body.items = items.finish();
    body.size = OpSize::Byte;
    return body;
}

InitDataBody read_init_items(Parser& parser, Diagnostics& sink, OptionalSize default_size) {
    InitDataBody body;
    body.default_size = default_size;
    while (!(at_line_end(parser) || (current_token(parser).kind.is(TokenTag::RBrace) &&
                                      parser.options.genpc_syntax != 0))) {
        InitItem item;
        if (accept_token(parser, TokenTag::Hash)) {
            Expr count = parse_expression_default(parser, sink);
            const std::int64_t value = parse_time_count(
                parser, sink, count, 0, "INIT repeat count is not known when the line is parsed");
            item.repeat = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
            skip_comma(parser);
        }
        item.value = parse_expression_default(parser, sink);
        item.size = init_item_size(parser, sink);
        if (!item.size) {
            item.size = default_size;
        }
        body.items.push_back(std::move(item));
        if (!skip_comma(parser)) {
            break;
        }
    }
    return body;
}

RepeatBody read_argument_offsets(Parser& parser, Diagnostics& sink, ArgumentOrder order) {
    std::int64_t base = 4;
    if (accept_token(parser, TokenTag::Hash)) {
        Expr expr = parse_expression_default(parser, sink);
        base = parse_time_count(parser, sink, expr, 4,
                                "CARGS/PARGS base offset is not known when the line is parsed");
        skip_comma(parser);
    }
    std::vector<ArgumentItem> items;
    while (!at_line_end(parser)) {
        items.push_back(read_argument_item(parser, sink));
        if (!skip_comma(parser)) {
            break;
        }
    }
    std::uint64_t total = 0;
    for (const ArgumentItem& item : items) {
        total += item.size;
    }
    std::vector<StatementBody> equates;
    equates.reserve(items.size());
    std::uint64_t offset = static_cast<std::uint64_t>(base);
    std::uint64_t passed = 0;
    for (const ArgumentItem& item : items) {
        EquateBody equate;
        equate.set_name(item.name);
        if (order == ArgumentOrder::Ascending) {
            equate.value = Expr::integer(static_cast<std::int64_t>(offset), item.span);
            offset += item.size;
        } else {
            passed += item.size;
            const std::uint64_t value = static_cast<std::uint64_t>(base) + total - passed;
            equate.value = Expr::integer(static_cast<std::int64_t>(value), item.span);
        }
        equates.push_back(make_body(std::move(equate)));
    }
    RepeatBody repeat;
    repeat.count = Expr::integer(1, current_span(parser));
    repeat.body = wrap_statement_kinds(std::move(equates), parser);
    return repeat;
}

IncludeBinaryBody read_incbin_operands(Parser& parser, Diagnostics& sink) {
    IncludeBinaryBody body;
    body.path = parse_path_operand(parser, sink, "INCBIN", true);
    if (skip_comma(parser) && !at_line_end(parser)) {
        body.offset = std::make_unique<Expr>(parse_expression_default(parser, sink));
        if (skip_comma(parser) && !at_line_end(parser)) {
            body.length = std::make_unique<Expr>(parse_expression_default(parser, sink));
        }
    }
    return body;
}

} // namespace asm_core
