#include "asm-core/src/parse/framing.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "asm-core/src/parse/body.hpp"
#include "asm-core/src/parse/direct_line.hpp"
#include "asm-core/src/parse/expr.hpp"
#include "asm-core/src/parse/head.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/parse/static_eval.hpp"
#include "asm-core/src/source/include_lines.hpp"
#include "asm-core/src/util/line_chars.hpp"

namespace asm_core {

namespace {

// The labels of one statement while it is framed.
struct LabelField {
    Label head;
    Box<std::vector<Label>> extra;

    bool present() const noexcept { return head.present(); }

    // Built in the list that keeps it: a statement built elsewhere and
    // moved there costs a move of its body and the destruction of what is
    // left behind.
    bool make(StatementList& into, StatementBody&& body, std::uint32_t start, std::uint32_t end) {
        Statement& statement = into.emplace_back(std::move(body), head, start, end);
        if (extra) {
            statement.set_extra_labels(std::move(extra));
        }
        return true;
    }
};

ExprSpan joined_span(ExprSpan first, const Token& last) noexcept {
    return {std::min(first.start, last.start), std::max(first.end, last.end)};
}

// Reads every label of the line and records them as defined.
LabelField read_labels(Parser& parser, Diagnostics& sink, bool in_macro_body) {
    LabelField labels;
    labels.head = parse_label(parser, sink);
    if (!labels.present()) {
        return labels;
    }
    while (!at_line_end(parser)) {
        Label label = parse_label(parser, sink);
        if (!label.present()) {
            break;
        }
        if (!labels.extra) {
            labels.extra = std::make_unique<std::vector<Label>>();
        }
        labels.extra->push_back(label);
    }
    if (in_macro_body || parser.dead_depth > 0) {
        return labels;
    }
    // A label in front of a definition names a value, not code.
    const Token& next = current_token(parser);
    const bool is_code = !next.kind.is(TokenTag::Equal) && !is_definition_word(next);
    const bool uncertain = parser.uncertain_depth > 0;
    auto note = [&](const Label& label, bool code) {
        if (uncertain) {
            note_uncertain_label_definition(parser, label.text, label.local != 0, code);
        } else {
            note_label_definition(parser, label.text, label.local != 0, code);
        }
    };
    note(labels.head, is_code);
    if (labels.extra) {
        for (const Label& label : *labels.extra) {
            note(label, false);
        }
    }
    return labels;
}

// A label followed by nothing but an integer: an equate of that integer.
bool label_integer_equate(Parser& parser, LabelField& labels, ExprSpan first, bool in_macro_body,
                          StatementList& out) {
    const Token integer = current_token(parser);
    advance(parser);
    advance(parser);
    const auto value = static_cast<std::int64_t>(integer.kind.int_value());
    if (!in_macro_body && parser.dead_depth == 0 && parser.options.easyrider_syntax != 0) {
        const Label& label = labels.head;
        auto guard = lock_definitions(parser.definitions);
        if (parser.uncertain_depth > 0) {
            forget_definition(*guard, label.text, label.local != 0, parser.label_scope);
        } else {
            record_definition(*guard, label.text, label.local != 0, parser.label_scope, value);
        }
    }
    EquateBody equate;
    equate.value = Expr::integer(value, {integer.start, integer.end});
    const ExprSpan span = joined_span(first, integer);
    return labels.make(out, make_body(std::move(equate)), span.start, span.end);
}

// Lines without labels that begin with '#' or ':'; none for every other
// line.
std::optional<Statement> preprocessor_or_colon_line(Parser& parser, Diagnostics& sink,
                                                    ExprSpan first) {
    const Token token = current_token(parser);
    const Token next = peek_token(parser, 1);
    const ParseOptions& options = parser.options;
    auto empty_statement = [&] {
        return Statement(make_body(MacroCallBody{}), Label{}, first.start, first.end);
    };
    if (token.kind.is(TokenTag::Hash)) {
        if (next.kind.is(TokenTag::Int)) {
            report(sink, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
                   {parser.file_name, token.start, token.end},
                   "'#N...' at start of statement; treating line as comment "
                   "(truncated instruction?)");
            skip_line(parser);
            return empty_statement();
        }
        if (!next.kind.is(TokenTag::Ident)) {
            return std::nullopt;
        }
        if (upper_name_32(next.kind.text()).view() != "INCLUDE") {
            report(sink, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
                   {parser.file_name, token.start, token.end}, "C preprocessor directive ignored");
            skip_line(parser);
            return empty_statement();
        }
        advance(parser);
        advance(parser);
        if (!include_allowed(parser, sink, first.start, first.end)) {
            skip_line(parser);
            return empty_statement();
        }
        const std::string_view path = parse_path_operand(parser, sink, "INCLUDE", false);
        // Only assembler sources are taken; C headers are left alone.
        if (is_source_include_path(path)) {
            return Statement(make_body(IncludeBody{path}), Label{}, first.start, first.end);
        }
        report(sink, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
               {parser.file_name, first.start, first.end}, "C preprocessor #include ignored");
        skip_line(parser);
        return empty_statement();
    }
    if (token.kind.is(TokenTag::Colon)) {
        const bool colon_names = options.madmac_syntax != 0 || options.rmac_syntax != 0 ||
                                 options.genpc_syntax != 0;
        if (colon_names && next.kind.is(TokenTag::Ident)) {
            advance(parser);
            advance(parser);
            return Statement(make_body(ColonNameBody{next.kind.text()}), Label{}, first.start,
                             first.end);
        }
        skip_line(parser);
        return empty_statement();
    }
    return std::nullopt;
}

// A register alias the body left pending becomes the label's.
void take_register_alias(Parser& parser, const Label& label, StatementBody& body,
                         bool in_macro_body) {
    const bool pending = std::exchange(parser.register_alias_pending, false);
    auto* equate = body_payload<RegisterEquateBody>(body);
    if (!pending || !label.present() || equate == nullptr) {
        return;
    }
    if (!in_macro_body && parser.dead_depth == 0 && parser.uncertain_depth == 0) {
        set_register_alias(parser, label.text, parser.register_alias_code);
    }
    equate->name = label.text;
}

// A string value the body left pending is recorded under the label.
void take_string_definition(Parser& parser, const Label& label, bool in_macro_body) {
    std::optional<StringValue> value = std::exchange(parser.pending_string, std::nullopt);
    if (!value || !label.present() || in_macro_body || parser.dead_depth > 0) {
        return;
    }
    const bool local = label.local != 0;
    if (parser.uncertain_depth > 0) {
        note_uncertain_label_definition(parser, label.text, local, false);
        auto guard = lock_definitions(parser.definitions);
        forget_value_definition(*guard, label.text, local, parser.label_scope);
    } else {
        note_label_definition(parser, label.text, local, false);
        auto guard = lock_definitions(parser.definitions);
        record_value_definition(*guard, label.text, local, parser.label_scope, std::move(*value));
    }
}

// EasyRider keys '.'-names under the last global label of any kind but a
// definition.
void track_label_scope(Parser& parser, const Label& label, const StatementBody* body) {
    if (!label.present() || parser.options.easyrider_syntax == 0 || parser.dead_depth > 0 ||
        label.local != 0) {
        return;
    }
    if (body != nullptr) {
        switch (body_kind(*body)) {
        case StatementKind::CounterAllocate:
        case StatementKind::StringDefinition:
        case StatementKind::RegisterEquate:
        case StatementKind::MacroDefinition:
        case StatementKind::Equate:
        case StatementKind::Assign:
            return;
        default:
            break;
        }
    }
    if (parser.uncertain_depth > 0) {
        parser.scope_uncertain = true;
        return;
    }
    parser.last_global_label = label.text;
    parser.scope_uncertain = false;
    parser.label_scope = std::string(label.text);
}

// An equate or assignment records its value in the definition table when
// it is known at parse time, and forgets the name otherwise.
void record_numeric_definition(Parser& parser, Diagnostics& sink, const Label& label,
                               const StatementBody& body) {
    const Expr* value = nullptr;
    std::string_view name;
    if (const auto* equate = body_payload<EquateBody>(body); equate != nullptr && equate->is_reg == 0) {
        value = &equate->value;
        name = equate->name();
    } else if (const auto* assign = body_payload<AssignBody>(body)) {
        value = &assign->value;
        name = assign->name;
    }
    if (value == nullptr) {
        return;
    }
    bool local = false;
    if (!name.empty()) {
        local = name.starts_with('.');
    } else if (label.present()) {
        name = label.text;
        local = label.local != 0;
    } else {
        return;
    }
    if (parser.uncertain_depth > 0) {
        note_uncertain_label_definition(parser, name, local, false);
        auto guard = lock_definitions(parser.definitions);
        forget_definition(*guard, name, local, parser.label_scope);
        return;
    }
    note_label_definition(parser, name, local, false);
    const std::optional<std::int64_t> known = evaluate_statically(parser, *value, nullptr, sink);
    auto guard = lock_definitions(parser.definitions);
    if (known) {
        record_definition(*guard, name, local, parser.label_scope, *known);
    } else {
        forget_definition(*guard, name, local, parser.label_scope);
    }
}

// What follows a statement that ended early: a blank before it makes the
// rest a comment, anything else is an error.
Token reject_trailing(Parser& parser, Diagnostics& sink, const Token& token, bool numeric_check) {
    const bool genpc = parser.options.genpc_syntax != 0;
    if (numeric_check && check_gas_numeric_local(parser, sink)) {
        skip_line(parser, genpc);
        return current_token(parser);
    }
    if (blank_before_offset(parser.source, token.start)) {
        report(sink, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
               {parser.file_name, token.start, token.end},
               "unexpected token after operand interpreted as trailing comment");
    } else {
        const ExprSpan span = current_span(parser);
        report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
               {parser.file_name, span.start, span.end}, "expected end of line");
    }
    skip_line(parser, genpc);
    return current_token(parser);
}

bool is_size_letter_word(const Token& token) noexcept {
    const std::string_view text = token.kind.text();
    if (!token.kind.is(TokenTag::Ident) || text.size() != 1) {
        return false;
    }
    const char letter = to_ascii_upper(text[0]);
    return letter == 'B' || letter == 'L' || letter == 'S' || letter == 'W';
}

} // namespace

void note_label_definition(Parser& parser, std::string_view name, bool local, bool is_code) {
    if (name.empty()) {
        return;
    }
    if (local) {
        if (name.starts_with('.')) {
            name.remove_prefix(1);
        }
        const ScopedName key{parser.last_global_label, name, 1};
        if (parser.scope_uncertain) {
            parser.maybe_defined_labels.insert(key);
            return;
        }
        add_defined_label(parser, key);
        if (!parser.maybe_defined_labels.empty()) {
            parser.maybe_defined_labels.erase(key);
        }
        return;
    }
    if (is_code) {
        parser.last_global_label = name;
        parser.scope_uncertain = false;
        if (parser.options.easyrider_syntax != 0) {
            parser.label_scope = std::string(name);
        }
    }
    const ScopedName key{{}, name, 0};
    add_defined_label(parser, key);
    // Most sources never have an uncertain label: no key to hash then.
    if (!parser.maybe_defined_labels.empty()) {
        parser.maybe_defined_labels.erase(key);
    }
}

void note_uncertain_label_definition(Parser& parser, std::string_view name, bool local,
                                     bool is_code) {
    if (name.empty()) {
        return;
    }
    ScopedName key{{}, name, 0};
    if (local) {
        if (name.starts_with('.')) {
            name.remove_prefix(1);
        }
        key = ScopedName{parser.last_global_label, name, 1};
    } else if (is_code) {
        parser.scope_uncertain = true;
    }
    if (!parser.defined_labels.contains(key)) {
        parser.maybe_defined_labels.insert(key);
    }
}

void skip_line(Parser& parser, bool stop_at_brace) {
    for (;;) {
        const Token& token = current_token(parser);
        if (ends_line(token) || (stop_at_brace && token.kind.is(TokenTag::RBrace))) {
            return;
        }
        advance(parser);
    }
}

namespace {

// Whether a token right against the end of the operands leaves them other
// than written: a name or number (`dc.w 0x10` read as 0), the start of a
// further operand form, an operator without its right side (`-(a1)` typed
// `(a1)-`) or a mark no form reads (the '&' of a masked MAC load). A size
// written onto the last operand, a closing bracket too many and the
// lexer's own marks change nothing that was read; '>' and '<' are told
// apart (a comparison outside parentheses).
bool glued_token_is_error(const Token& token) {
    if (binary_operator_info(token, 0)) {
        return true;
    }
    switch (token.kind.tag()) {
    case TokenTag::Ident:
    case TokenTag::Int:
    case TokenTag::Float:
    case TokenTag::Str:
    case TokenTag::Colon:
    case TokenTag::Hash:
    case TokenTag::Dollar:
    case TokenTag::LParen:
    case TokenTag::LBracket:
    case TokenTag::LBrace:
    case TokenTag::Question:
    case TokenTag::Tilde:
    case TokenTag::Ge:
    case TokenTag::Le:
    case TokenTag::Equal: return true;
    default: return false;
    }
}

// What ends a statement whose operation field starts at `operation_start`:
// after a blank, an operation field makes the rest of the line a comment.
// The last token of the statement.
Token finish_operation_line(Parser& parser, Diagnostics& sink, std::uint32_t operation_start) {
    const bool genpc = parser.options.genpc_syntax != 0;
    const bool indented = operation_start > 0 && blank_before_offset(parser.source, operation_start);
    if (genpc && current_token(parser).kind.is(TokenTag::RBrace)) {
        return current_token(parser);
    }
    if (indented && !at_line_end(parser)) {
        // Text right against the operands is no comment after a blank: a
        // comparison outside parentheses (`dc.b 3>2,5`) or a number the
        // dialect does not read whole (`dc.w 0x10`, read as 0) ended the
        // operands there, and what follows would vanish without a word. A
        // '>' or '<' is told even where the heuristics are quiet; most else
        // glued on is an error (glued_token_is_error). A GNU numeric-local
        // reference (`bra 1f`) has a message of its own.
        if (check_gas_numeric_local(parser, sink)) {
            skip_line(parser, genpc);
            return current_token(parser);
        }
        const Token& token = current_token(parser);
        if (!blank_before_offset(parser.source, token.start)) {
            if (token.kind.is(TokenTag::HighWord) || token.kind.is(TokenTag::LowByte)) {
                report(sink, ReportLevel::AtLeastWarning, WarningCategory::ParserHeuristic,
                       {parser.file_name, token.start, token.end},
                       "unexpected '>'/'<' after statement; treating rest of line as comment");
            } else if (!parser.in_macro_body && glued_token_is_error(token)) {
                // A macro body's line is judged when a call gives it its
                // arguments: `\1(a\2)` is whole only then.
                report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
                       {parser.file_name, token.start, token.end},
                       fmt::format("unexpected '{}' right after the operands",
                                   token_text(parser, token)));
            }
        }
        skip_line(parser, genpc);
        return current_token(parser);
    }
    return finish_statement(parser, sink);
}

// The line of an instruction or macro call without a label (see
// `parse_plain_instruction`) into `out`: no label, no register alias,
// string or numeric definition and no scope change can come of it, so the
// steps for those are left out. False, with nothing read, for any other
// line.
bool frame_plain_instruction(Parser& parser, Diagnostics& sink, StatementList& out,
                             bool hold_line_end) {
    const ExprSpan first = current_span(parser);
    const Label none;
    InstructionPlace place{out, none};
    if (!parse_plain_instruction(parser, sink, place)) {
        return false;
    }
    // The flags a body may leave for its label are dropped as the general
    // reading drops them.
    parser.statement_label.reset();
    parser.register_alias_pending = false;
    parser.pending_string.reset();
    // A Newline right after the operands ends the statement whatever the
    // line's indentation; the statement loop moves past a Newline held.
    const bool held = hold_line_end && parser.line_lexer &&
                      current_token(parser).kind.is(TokenTag::Newline);
    const Token last = held ? current_token(parser) : finish_operation_line(parser, sink, first.start);
    Statement& placed = out.back();
    const ExprSpan span = joined_span(first, last);
    placed.start = span.start;
    placed.end = span.end;
    return true;
}

// One line into `out`: false when the line gives no statement.
bool frame_statement(Parser& parser, Diagnostics& sink, bool in_macro_body, StatementList& out,
                     bool hold_line_end = false) {
    if (starts_with_operation_word(parser) &&
        frame_plain_instruction(parser, sink, out, hold_line_end)) {
        return true;
    }
    const ExprSpan first = current_span(parser);
    const bool suppressed = current_token(parser).kind.is(TokenTag::LineOptSuppress);
    if (suppressed) {
        advance(parser);
    }

    const Token& numeric = current_token(parser);
    if (numeric.kind.is(TokenTag::NumericLabelDef)) {
        const std::uint32_t number = numeric.kind.label_number();
        advance(parser);
        if (current_token(parser).kind.is(TokenTag::Star)) {
            skip_line(parser);
        }
        out.emplace_back(make_body(NumericLabelBody{number}), Label{}, first.start, first.end);
        return true;
    }

    LabelField labels = read_labels(parser, sink, in_macro_body);
    if (labels.present()) {
        const Token& token = current_token(parser);
        if (token.kind.is(TokenTag::Int) && ends_line(peek_token(parser, 1))) {
            return label_integer_equate(parser, labels, first, in_macro_body, out);
        }
        if (token.kind.is(TokenTag::NumericLabelDef)) {
            // The numeric label starts the next statement.
            return labels.make(out, make_body(LeadingLabelsBody{}), first.start, first.end);
        }
    }

    const Token after_labels = current_token(parser);
    if (ends_line(after_labels)) {
        if (parser.cursor < parser.tokens.size()) {
            advance(parser);
        }
        const ExprSpan span = joined_span(first, after_labels);
        return labels.make(out, make_body(MacroCallBody{}), span.start, span.end);
    }
    if (after_labels.kind.is(TokenTag::Star)) {
        skip_line(parser);
        return labels.make(out, make_body(MacroCallBody{}), first.start, first.end);
    }
    if (!labels.present()) {
        if (std::optional<Statement> statement = preprocessor_or_colon_line(parser, sink, first)) {
            out.push_back(std::move(*statement));
            return true;
        }
    }

    const std::uint32_t operation_start = current_span(parser).start;
    const Label& head = labels.head;
    if (head.present()) {
        parser.statement_label = head.text;
    }
    // A suppressed instruction is kept under another kind: only a body that
    // stays as it is read is built in its statement.
    InstructionPlace place{out, head};
    std::optional<StatementBody> body =
        parse_statement_body(parser, sink, in_macro_body, suppressed ? nullptr : &place);
    parser.statement_label.reset();
    // Nothing is added to `out` while the body is read but the body's own
    // statement.
    Statement* const placed = place.placed ? &out.back() : nullptr;
    if (const auto* equate = body ? body_payload<EquateBody>(*body) : nullptr;
        equate != nullptr && equate->is_reg != 0 && !head.present()) {
        report(sink, ReportLevel::Error, WarningCategory::OperandError,
               {parser.file_name, first.start, first.end},
               "REG requires a symbol in the label field");
    }
    if (suppressed && body) {
        if (auto* instruction = body_payload<InstructionBody>(*body)) {
            SuppressedInstructionBody kept;
            static_cast<InstructionFields&>(kept) = std::move(static_cast<InstructionFields&>(*instruction));
            body = make_body(std::move(kept));
        } else {
            body.reset();
        }
    }
    StatementBody* const held = placed != nullptr ? &placed->body : (body ? &*body : nullptr);

    if (held != nullptr) {
        take_register_alias(parser, head, *held, in_macro_body);
    } else {
        parser.register_alias_pending = false;
    }
    take_string_definition(parser, head, in_macro_body);
    if (!in_macro_body) {
        track_label_scope(parser, head, held);
        if (parser.dead_depth == 0 && held != nullptr) {
            record_numeric_definition(parser, sink, head, *held);
        }
    }

    // After any statement the statement loop may read the next line
    // directly, so a Newline that ends it is held as the unlabelled road
    // holds it: passing it is all the line's finish would do, and the loop
    // passes a Newline it holds when it cannot read the next line so.
    const bool hold = hold_line_end && parser.line_lexer &&
                      current_token(parser).kind.is(TokenTag::Newline);
    const Token last =
        hold ? current_token(parser) : finish_operation_line(parser, sink, operation_start);
    if (!head.present() && held == nullptr) {
        return false;
    }
    const ExprSpan span = joined_span(first, last);
    if (placed != nullptr) {
        placed->start = span.start;
        placed->end = span.end;
        if (labels.extra) {
            placed->set_extra_labels(std::move(labels.extra));
        }
        return true;
    }
    if (!body) {
        return labels.make(out, make_body(MacroCallBody{}), span.start, span.end);
    }
    return labels.make(out, std::move(*body), span.start, span.end);
}

} // namespace

std::optional<Statement> parse_statement(Parser& parser, Diagnostics& sink, bool in_macro_body) {
    StatementList one;
    if (!frame_statement(parser, sink, in_macro_body, one)) {
        return std::nullopt;
    }
    return std::move(one.front());
}

bool parse_statement_into(Parser& parser, Diagnostics& sink, bool in_macro_body,
                          StatementList& into) {
    return frame_statement(parser, sink, in_macro_body, into);
}

bool parse_top_statement_into(Parser& parser, Diagnostics& sink, StatementList& into) {
    return frame_statement(parser, sink, false, into, true);
}

Token finish_statement(Parser& parser, Diagnostics& sink) {
    const bool genpc = parser.options.genpc_syntax != 0;
    for (;;) {
        const Token token = current_token(parser);
        switch (token.kind.tag()) {
        case TokenTag::Backslash:
            // A size written after a macro argument's value, as "\w".
            if (is_size_letter_word(peek_token(parser, 1))) {
                advance(parser);
                advance(parser);
                continue;
            }
            return reject_trailing(parser, sink, token, false);
        case TokenTag::Newline:
        case TokenTag::Eof:
            if (parser.cursor < parser.tokens.size()) {
                advance(parser);
            }
            return token;
        case TokenTag::RBrace:
            if (genpc) {
                return token;
            }
            return reject_trailing(parser, sink, token, true);
        case TokenTag::Star:
            skip_line(parser, genpc);
            return current_token(parser);
        case TokenTag::HighWord:
        case TokenTag::LowByte:
            report(sink, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
                   {parser.file_name, token.start, token.end},
                   "unexpected '>'/'<' after statement; treating rest of line as comment");
            skip_line(parser, genpc);
            return current_token(parser);
        default:
            return reject_trailing(parser, sink, token, true);
        }
    }
}

bool check_gas_numeric_local(Parser& parser, Diagnostics& sink) {
    const Token token = current_token(parser);
    const std::string_view letter = token.kind.text();
    if (!token.kind.is(TokenTag::Ident) || letter.size() != 1) {
        return false;
    }
    const char c = to_ascii_lower(letter[0]);
    if ((c != 'b' && c != 'f') || token.start == 0 || token.start > parser.source.size() ||
        !is_decimal_digit(parser.source[token.start - 1])) {
        return false;
    }
    std::uint32_t digits_start = token.start - 1;
    while (digits_start > 0 && is_decimal_digit(parser.source[digits_start - 1])) {
        --digits_start;
    }
    const std::string_view source = parser.source;
    const std::string_view whole = checked_source_text(source, digits_start, token.end).value_or("");
    const std::string_view digits = source.substr(digits_start, token.start - digits_start);
    const std::string_view written = checked_source_text(source, token.start, token.end).value_or("");
    // An error whatever the category's level: the operand would be the
    // number alone, and a branch to address 1 is no branch to a label.
    report(
        sink, ReportLevel::Error, WarningCategory::NumericLocalDialect,
        {parser.file_name, digits_start, token.end},
        fmt::format("'{}' looks like a GAS numeric-local reference, but numeric locals are off in "
                    "this dialect; it would be read as literal {} with '{}' ignored",
                    whole, digits, written));
    return true;
}

bool include_allowed(Parser& parser, Diagnostics& sink, std::uint32_t start, std::uint32_t end) {
    if (parser.options.turboasm_syntax != 0 && parser.options.strict_dialect != 0) {
        report(sink, ReportLevel::Error, WarningCategory::ParserHeuristic,
               {parser.file_name, start, end},
               "Turbo Assembler does not support INCLUDE (--strict-dialect)");
        return false;
    }
    return true;
}

std::string_view parse_path_operand(Parser& parser, Diagnostics& sink, std::string_view name,
                                    bool stop_at_comma) {
    const Token first = current_token(parser);
    if (first.kind.is(TokenTag::Str)) {
        advance(parser);
        return first.kind.text();
    }
    if (ends_line(first)) {
        const ExprSpan span = current_span(parser);
        report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
               {parser.file_name, span.start, span.end},
               fmt::format("expected file path after {}", name));
        return {};
    }
    if (stop_at_comma && first.kind.is(TokenTag::Comma)) {
        return {};
    }
    advance(parser);
    std::uint32_t end = first.end;
    for (;;) {
        const Token& token = current_token(parser);
        // INCBIN's name, like INCLUDE's as the include expander reads it,
        // ends at the first blank: what follows is a comment.
        if (ends_line(token) ||
            (stop_at_comma && (token.kind.is(TokenTag::Comma) || token.start > end))) {
            break;
        }
        end = token.end;
        advance(parser);
    }
    return checked_source_text(parser.source, first.start, end).value_or("");
}

} // namespace asm_core
