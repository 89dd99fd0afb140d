/*
 * Reads a line again when synonyms defined since its first parse may change its meaning. It first
 * checks whether the statement involves a synonym and where the line must be re-read from, then
 * lexes and parses that line with the names now in force, and finally compares the result with the
 * old statement. An empty optional means the old statement stays. Diagnostics of the attempt go to
 * a private sink, so a failed re-read leaves no message in the caller's.
 */
#include "asm-core/src/passes/opsyn_reparse.hpp"

#include <span>
#include <utility>
#include <vector>

#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/parse/lexer.hpp"
#include "asm-core/src/parse/lexer_profile.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/passes/encode_context.hpp"
#include "asm-core/src/passes/instruction_processor.hpp"
#include "asm-core/src/passes/macro_exec.hpp"
#include "asm-core/src/passes/statement_names.hpp"
#include "atari-text/src/utf8.hpp"

namespace asm_core {

namespace {

// The size suffix is split off and the rest upper-cased before the lookup, so copy.w is looked up
// as COPY.
bool names_synonym(const PassState& state, std::string_view word) {
    SizeSplit split = split_size_suffix(word);
    return state.settings.opsyn_aliases.contains(std::string(upper_name_32(split.base).view()));
}

const InstructionFields* instruction_fields_of(const Statement& statement) {
    if (const auto* instruction = body_payload<InstructionBody>(statement.body)) {
        return instruction;
    }
    return body_payload<SuppressedInstructionBody>(statement.body);
}

// Only an absolute operand that is a bare symbol can be a misread synonym; an expression such as
// name+2 does not count.
bool operand_names_synonym(const PassState& state, const Operand& operand) {
    const Expr* address = nullptr;
    if (const auto* absolute = operand_payload<AbsoluteOperand>(operand)) {
        address = &absolute->addr;
    } else if (const auto* short_form = operand_payload<AbsoluteShortOperand>(operand)) {
        address = &short_form->addr;
    }
    return address != nullptr && address->kind() == ExprKind::Symbol && names_synonym(state, address->name());
}

// Where the re-read starts, when the statement involves a synonym.
std::optional<std::uint32_t> reread_start(const PassState& state, const Statement& statement) {
    if (const InstructionFields* fields = instruction_fields_of(statement)) {
        bool involved = names_synonym(state, fields->mnemonic);
        TextOperands read;
        for (const Operand& operand :
             statement_operands(*fields, statement, state.progress.current_text, read)) {
            involved = involved || operand_names_synonym(state, operand);
        }
        if (!involved) {
            return std::nullopt;
        }
        // Starting at the head word, when there is one, lets the parser decide anew whether that
        // word is a label or an operation.
        return statement.head().present() ? statement.head().start : statement.start;
    }
    // Without instruction fields, only the head word can call for a re-read. It must be a synonym,
    // must not be marked as a label by a colon, and the statement must not already resolve as a
    // synonym's use.
    if (resolve_opsyn_statement(state, statement) || !statement.head().present() ||
        label_followed_by_colon(statement.head(), state.progress.current_text) ||
        !names_synonym(state, statement.head().text)) {
        return std::nullopt;
    }
    return statement.head().start;
}

// The tokens of the line from `start` through its Newline, with offsets in
// the current text and an Eof after them.
std::vector<Token> lex_line(const PassState& state, std::uint32_t start,
                            const IncludeScanFlags& flags, Diagnostics& sink) {
    std::string_view text = state.progress.current_text;
    std::size_t newline = text.find('\n', start);
    // The Newline stays in the slice; a last line without one runs to the end of the text.
    std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    LexerState lexer =
        new_lexer_state(text.substr(start, end - start), state.inputs.file_name, flags);
    std::vector<Token> tokens = tokenize(lexer, sink);
    std::vector<Token> line;
    line.reserve(tokens.size() + 1);
    for (Token token : tokens) {
        // The lexer saw only the slice and counts from its start, while the parser is given the
        // whole text. In a line read from offset 120, a token at 3..7 becomes 123..127.
        token.start += start;
        token.end += start;
        if (token.kind.is(TokenTag::Eof)) {
            line.push_back(token);
            return line;
        }
        line.push_back(token);
        if (token.kind.is(TokenTag::Newline)) {
            // The added Eof has no width and sits just past the Newline, so the parser stops at
            // the end of this line.
            Token eof;
            eof.kind = TokenKind(TokenTag::Eof);
            eof.start = token.end;
            eof.end = token.end;
            line.push_back(eof);
            return line;
        }
    }
    return line;
}

// Shape means the size, the number of operands and the kind of each one. Mnemonics and operand
// values are not compared, so two readings that differ only there count as the same.
bool same_shape(const InstructionFields& old_fields, std::span<const Operand> old_operands,
                const InstructionFields& new_fields) {
    if (old_fields.size() != new_fields.size() || old_operands.size() != new_fields.operands.size()) {
        return false;
    }
    for (std::size_t index = 0; index < old_operands.size(); ++index) {
        if (old_operands[index].kind() != new_fields.operands[index].kind()) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<StatementList> reparse_with_opsyn(PassState& state, const Statement& statement) {
    // Leaves before any lexing when there are no synonyms, which keeps the check cheap for
    // ordinary sources.
    if (!state.model.has_opsyn || state.settings.opsyn_aliases.empty()) {
        return std::nullopt;
    }
    switch (statement.kind()) {
    case StatementKind::SuppressedInstruction:
    case StatementKind::Instruction:
    case StatementKind::MacroCall:
    case StatementKind::LeadingLabels: break;
    default: return std::nullopt;
    }
    std::optional<std::uint32_t> start = reread_start(state, statement);
    // The offset is checked before the text is cut there: it must lie within the text and not
    // inside a multi-byte character. An offset equal to the text's size passes and yields an empty
    // line.
    if (!start || *start > state.progress.current_text.size() ||
        !atari_text::utf8::is_char_boundary(state.progress.current_text, *start)) {
        return std::nullopt;
    }
    Diagnostics private_sink = default_diagnostics();
    const SourceLexSettings settings =
        source_lex_settings(state.settings.dialect, state.control.parse_options);
    std::vector<Token> tokens = lex_line(state, *start, settings.scan_flags, private_sink);
    std::vector<std::pair<std::string_view, std::uint8_t>> aliases;
    for (const auto& [name, code] : state.model.register_equates) {
        aliases.emplace_back(name, code);
    }
    Parser parser = new_parser_with_context(std::move(tokens), state.inputs.file_name,
                                            state.progress.current_text, settings.parse_options,
                                            aliases, macro_name_snapshot(state.model.macros),
                                            definitions_for_parser(state));
    // Set in place: this runs for each re-parsed line.
    parser.opsyn_aliases = opsyn_name_set(state);
    ParsedStatements parsed = parse_statements(std::move(parser), private_sink);
    if (private_sink.had_error) {
        return std::nullopt;
    }
    // An empty list differs from no list: the line now reads as no statement at all, and that
    // result replaces the old one.
    if (parsed.statements.empty()) {
        return StatementList{};
    }
    // Only the first new statement is compared with the old one; when they differ, the whole list
    // is returned.
    Statement& first = parsed.statements.front();
    const InstructionFields* old_fields = instruction_fields_of(statement);
    InstructionFields* new_fields = nullptr;
    if (auto* instruction = body_payload<InstructionBody>(first.body)) {
        new_fields = instruction;
    } else if (auto* suppressed = body_payload<SuppressedInstructionBody>(first.body)) {
        new_fields = suppressed;
    }
    if (old_fields != nullptr && new_fields != nullptr) {
        // Carried over from the old statement, because the replacement must keep this mark and the
        // re-read is given only the one line.
        new_fields->set_target_follows(old_fields->target_follows());
        TextOperands read;
        if (same_shape(
                *old_fields,
                statement_operands(*old_fields, statement, state.progress.current_text, read),
                *new_fields)) {
            return std::nullopt;
        }
        return std::move(parsed.statements);
    }
    // Here at least one side is not an instruction, so the kind alone decides: leading labels that
    // now read as an instruction are replaced, while leading labels read as such again stay.
    if (first.kind() == statement.kind()) {
        return std::nullopt;
    }
    return std::move(parsed.statements);
}

} // namespace asm_core
