/*
 * Parses single lines of the running pass's text again, using the register aliases, macros, OPSYN
 * names and definitions known at that moment, since these can change how a line reads. Each
 * reparse function first decides whether its line qualifies and where to start, then goes through
 * parse_line_from, which lexes one line and runs the parser on it. An empty result means there is
 * no new reading to use. Statement offsets are taken as positions in the current text, so a
 * statement must belong to that text.
 */
#include "asm-core/src/passes/line_reparse.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/src/model/macro_table.hpp"
#include "asm-core/src/parse/lexer.hpp"
#include "asm-core/src/parse/lexer_profile.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/passes/encode_context.hpp"
#include "asm-core/src/passes/macro_exec.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/passes/statement_names.hpp"
#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

namespace {

// Bytes of the form 10xxxxxx continue a UTF-8 character, so an offset on one is refused: in the
// two bytes C3 A9, offset 1 fails. The end of the text counts as a boundary, anything past it does
// not.
bool on_character_boundary(std::string_view text, std::uint32_t offset) {
    return offset == text.size() ||
           (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80);
}

// The offset just after the line end (CR or LF) before `offset`, or 0.
std::uint32_t line_start_before(std::string_view text, std::uint32_t offset) {
    // The search begins one byte before the offset, so a line end standing at the offset itself is
    // not taken. Offset 0 needs its own case because the subtraction would wrap.
    std::size_t at = text.find_last_of("\r\n", offset == 0 ? 0 : offset - 1);
    if (offset == 0 || at == std::string_view::npos) {
        return 0;
    }
    return static_cast<std::uint32_t>(at + 1);
}

// The tokens from `from` up to and including the line's end token; the
// list always ends in Eof.
std::vector<Token> lex_line(const PassState& state, const IncludeScanFlags& flags,
                            std::uint32_t from, Diagnostics& sink) {
    // The lexer gets the whole text and is merely moved to the start, which keeps token positions
    // valid as offsets into that text.
    LexerState lexer = new_lexer_state(state.progress.current_text, state.inputs.file_name, flags);
    lexer.pos = from;
    std::vector<Token> tokens;
    while (true) {
        Token token = next_token(lexer, sink);
        TokenTag tag = token.kind.tag();
        tokens.push_back(token);
        if (tag == TokenTag::Eof) {
            return tokens;
        }
        if (tag == TokenTag::Newline) {
            break;
        }
    }
    // A zero-width end token placed right after the newline makes the parser stop here as if the
    // text ended with this line.
    Token end{TokenKind{}, tokens.back().end, tokens.back().end};
    tokens.push_back(end);
    return tokens;
}

// Whether a word of the line from `from` to its end names a register alias
// of this pass or an EQUR name of the source.
bool line_mentions_alias(const PassState& state, std::uint32_t from) {
    std::string_view text = state.progress.current_text;
    if (from > text.size()) {
        return false;
    }
    std::size_t end = text.find_first_of("\r\n", from);
    auto line_end = static_cast<std::uint32_t>(end == std::string_view::npos ? text.size() : end);
    // The EQUR names come with the inputs and can be searched directly. The aliases of this pass
    // must first be gathered into a list, so they are tried second.
    if (!state.inputs.equr_names.empty() &&
        text_mentions_any_name(text, from, line_end, state.inputs.equr_names)) {
        return true;
    }
    if (state.model.register_equates.empty()) {
        return false;
    }
    std::vector<std::string_view> names;
    names.reserve(state.model.register_equates.size());
    for (const auto& equate : state.model.register_equates) {
        names.push_back(equate.first);
    }
    return text_mentions_any_name(text, from, line_end, names);
}

} // namespace

std::optional<StatementList> parse_line_from(PassState& state, std::uint32_t from,
                                             Diagnostics& sink) {
    // An offset that lies past the text or inside a character cannot be the start of a token, so
    // nothing is lexed from it.
    if (!on_character_boundary(state.progress.current_text, from)) {
        return std::nullopt;
    }
    const SourceLexSettings settings =
        source_lex_settings(state.settings.dialect, dialect_pass_profile(state.settings.dialect));
    std::vector<Token> tokens = lex_line(state, settings.scan_flags, from, sink);
    auto aliases = register_alias_views(state);
    Parser parser = new_parser_with_context(std::move(tokens), state.inputs.file_name,
                                            state.progress.current_text, settings.parse_options,
                                            aliases, macro_name_snapshot(state.model.macros),
                                            definitions_for_parser(state));
    // Set in place: this runs for each re-parsed line.
    parser.opsyn_aliases = opsyn_name_set(state);
    return parse_statements(std::move(parser), sink).statements;
}

// Parsing starts at the beginning of the line, not at the instruction, so that a label and the
// column positions are seen again. The first instruction statement found is the result, and a line
// that no longer holds one gives nothing. Messages from this parse are dropped.
std::optional<ReparsedInstruction> reparse_instruction_line(
    PassState& state, const InstructionStatement& statement) {
    if (!on_character_boundary(state.progress.current_text, statement.start)) {
        return std::nullopt;
    }
    Diagnostics discarded = default_diagnostics();
    std::uint32_t from = line_start_before(state.progress.current_text, statement.start);
    auto parsed = parse_line_from(state, from, discarded);
    if (!parsed) {
        return std::nullopt;
    }
    // The statements move into the result before the search, so the instruction is taken from the
    // list that the caller receives with it.
    ReparsedInstruction result{std::move(*parsed), {}};
    for (const Statement& candidate : result.statements) {
        if (auto instruction = instruction_statement_of(candidate)) {
            result.instruction = *instruction;
            // Carried over from the original statement, replacing whatever this one-line parse
            // recorded.
            result.instruction.target_follows = statement.target_follows;
            return result;
        }
    }
    return std::nullopt;
}

// Only register equates (is_reg equal to 1) and instructions qualify, and only if their words
// mention an alias. The checks run from cheapest to dearest, so a source without aliases never
// reaches the text scan.
std::optional<StatementList> reparse_register_equate_line(PassState& state,
                                                          const Statement& statement) {
    if (state.model.register_equates.empty() && state.inputs.equr_names.empty()) {
        return std::nullopt;
    }
    std::uint32_t from = statement.start;
    if (const auto* equate = body_payload<EquateBody>(statement.body)) {
        if (equate->is_reg != 1) {
            return std::nullopt;
        }
        // The scan for an equate begins at its label, so the name being defined counts as a
        // mention too.
        if (statement.head().present()) {
            from = statement.head().start;
        }
    } else if (!instruction_statement_of(statement)) {
        return std::nullopt;
    }
    // The expressions and operands come from the same line, so a mention in
    // them is a mention in its words.
    if (!line_mentions_alias(state, from)) {
        return std::nullopt;
    }
    Diagnostics discarded = default_diagnostics();
    // The line is located from the label where there is one, so that the new parse takes it in.
    std::uint32_t line_start =
        line_start_before(state.progress.current_text,
                          statement.head().present() ? statement.head().start : statement.start);
    return parse_line_from(state, line_start, discarded);
}

// In GAS syntax a first word may have been read as a label although a macro of that name exists by
// now. A colon after the word settles it as a label, and the line is then left alone.
std::optional<StatementList> reparse_gas_macro_line(PassState& state, const Statement& statement,
                                                    Diagnostics& sink) {
    const Label& label = statement.head();
    if (dialect_pass_profile(state.settings.dialect).gas_syntax == 0 || !label.present() ||
        !find_macro(state.model.macros, label.text) ||
        label_followed_by_colon(label, state.progress.current_text) ||
        !on_character_boundary(state.progress.current_text, label.start)) {
        return std::nullopt;
    }
    // Messages are held back until the new reading is accepted, so a rejected attempt leaves no
    // trace in the caller's sink. Copying the levels makes them be judged by the caller's
    // settings.
    Diagnostics private_sink = default_diagnostics();
    private_sink.levels = sink.levels;
    auto parsed = parse_line_from(state, label.start, private_sink);
    // If the first statement still has a label, the word was not taken as a macro call and the new
    // parse gains nothing.
    if (!parsed || parsed->empty() || parsed->front().head().present()) {
        return std::nullopt;
    }
    merge_diagnostics(sink, std::move(private_sink));
    return parsed;
}

} // namespace asm_core
