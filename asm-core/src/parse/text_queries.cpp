/*
 * Answers position questions about a piece of source by lexing and parsing it afresh on each call
 * under the given profile. Each query that parses makes its own diagnostics, so errors show only
 * through the returned value. Tokens borrow from the text, which must outlive the parser.
 */
#include "asm-core/src/parse/text_queries.hpp"

#include <utility>
#include <vector>

#include "asm-core/src/parse/body.hpp"
#include "asm-core/src/parse/lexer.hpp"
#include "asm-core/src/parse/operand_list.hpp"
#include "asm-core/src/parse/parser.hpp"

namespace asm_core {

namespace {

Parser parser_over(std::string_view text, std::string_view name, const SourceLexSettings& profile,
                   Diagnostics& sink) {
    LexerState state = new_lexer_state(text, name, profile.scan_flags);
    std::vector<Token> tokens = tokenize(state, sink);
    return new_parser(std::move(tokens), name, text, profile.parse_options);
}

// The parsed end counts from `start`, so `start` is added back. In `movem.l d0-d2/a0,-(sp)` with
// start 8, a list of 8 characters ends at 16, past the '/' at 13; one stopping at the '/' would
// give 13 and fail.
bool list_ends_after(std::string_view text, std::uint32_t start, std::uint32_t position,
                     const SourceLexSettings& profile) {
    const auto end = parse_register_list_text(text.substr(start), profile);
    return end && start + *end > position;
}

} // namespace

bool register_list_contains_position(std::string_view text, std::uint32_t position,
                                     const SourceLexSettings& profile) {
    if (position >= text.size() || (text[position] != '\\' && text[position] != '/')) {
        return false;
    }
    // A bare list such as `d0/d1` is tried first, as it need not be part of an instruction.
    if (list_ends_after(text, 0, position, profile)) {
        return true;
    }
    constexpr std::string_view name = "<register-list>";
    Diagnostics sink = default_diagnostics();
    const ParsedStatements parsed = parse_statements(parser_over(text, name, profile, sink), sink);
    for (const Statement& statement : parsed.statements) {
        const InstructionFields* fields = body_payload<InstructionBody>(statement.body);
        if (fields == nullptr) {
            fields = body_payload<SuppressedInstructionBody>(statement.body);
        }
        if (fields == nullptr) {
            continue;
        }
        for (const Operand& operand : fields->operands) {
            const std::uint32_t start = operand.span.start;
            if (start <= position && checked_source_text(text, start, start) &&
                list_ends_after(text, start, position, profile)) {
                return true;
            }
        }
    }
    return false;
}

std::uint8_t operation_operand_position(std::string_view text, std::uint32_t position,
                                        const SourceLexSettings& profile) {
    if (!checked_source_text(text, position, position)) {
        return 2;
    }
    constexpr std::string_view name = "<operation-operand>";
    Diagnostics sink = default_diagnostics();
    Parser parser = parser_over(text, name, profile, sink);
    const bool statement = parse_statement_body(parser, sink, false).has_value();
    // Lexing reports into `sink`, while the parser also carries diagnostics of its own, so an
    // error in either one gives 2.
    if (sink.had_error || parser.diagnostics.had_error) {
        return 2;
    }
    // The cursor now stands on the token after the body; a position equal to that token's start
    // already gives 0.
    return statement && position < current_token(parser).start ? 1 : 0;
}

} // namespace asm_core
