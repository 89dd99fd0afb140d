#pragma once

// The state of one parse of a token list into statements: the tokens and a
// cursor into them (or a text lexed a line at a time), the file name and source text the tokens index, the
// dialect's parse options, nesting counters, and the parse-time knowledge
// that lets the parser decide dialect questions early (which labels are
// defined, which names have known values, which names are register aliases
// or macros). Every parsing routine takes the parser and moves its cursor.
//
// A parser is built by `new_parser`, `new_parser_with_context` or
// `new_line_parser`, adjusted
// by the builders, and consumed by one `parse_statements`.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/model/macro_table.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/model/string_value.hpp"
#include "asm-core/src/parse/label_set.hpp"
#include "asm-core/src/parse/lexer.hpp"
#include "asm-core/src/parse/lexer_profile.hpp"
#include "asm-core/src/parse/token.hpp"
#include "asm-core/src/parse/token_window.hpp"
#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

// What the string-expression parser records while it reads a text: every
// name and every expression it met, in order.
struct StringReferences {
    std::vector<std::string> names;
    std::vector<Expr> expressions;
};

// A line-form block that the end of the tokens left open, by the word
// that would have closed it.
enum class OpenBlockKind : std::uint8_t {
    Conditional = 0,  // ENDC
    Repeat = 1,       // ENDR (REPT, IRP, IRPC)
    RepeatUntil = 2,  // UNTIL
    Macro = 3,        // ENDM
};

struct OpenBlock {
    OpenBlockKind kind = OpenBlockKind::Conditional;
    ExprSpan opening;  // the opening statement's line up to its directive
};

struct Parser {
    // The tokens the cursor moves in; they end with one Eof. A line parser
    // holds whole lines only: reading ahead past them lexes the next line
    // (hence mutable), and the lines before a statement are dropped when it
    // starts, so a large text is never held as tokens. Tokens stay where
    // they are while more are appended: a reference to one lasts.
    mutable TokenWindow tokens;
    std::size_t cursor = 0;
    // The lexer of a line parser, until it returned the Eof, and where its
    // reports go.
    mutable std::optional<LexerState> line_lexer;
    Diagnostics* line_lexer_sink = nullptr;
    std::string_view file_name;  // written into every diagnostic
    std::string_view source;     // the text the token spans index
    ParseOptions options;
    // The parser's own sink; some limits report into it, and it reaches the
    // caller's sink at the end of the parse.
    Diagnostics diagnostics;
    // The string operand the statement body hands to the framing.
    std::optional<StringValue> pending_string;
    std::string label_scope;             // scope of '.'-names in the definition table
    std::string_view last_global_label;  // scope of '.'-labels in the label sets
    bool scope_uncertain = false;        // last_global_label may be stale
    std::optional<std::string_view> statement_label;  // label of the statement being parsed
    LabelSet defined_labels;
    // The labels added to `defined_labels` while a knowledge snapshot is
    // held, in order: a snapshot is a mark in this list, so taking and
    // restoring one costs what the block added, not the whole set.
    std::vector<ScopedName> label_journal;
    std::uint32_t label_journal_holders = 0;
    LabelSet maybe_defined_labels;
    // Upper-cased macro names known at this point; shared with the pass
    // driver's snapshot and copied before a name is added while shared.
    MacroNameSnapshot known_macros;
    NameSet maybe_defined_macros;       // upper-cased
    NameMap<std::uint8_t> register_aliases;  // name -> register code 0..15
    OpsynAliasMap opsyn_aliases;
    DefinitionTable definitions;
    std::uint32_t expression_depth = 0;
    std::uint32_t conditional_depth = 0;
    std::uint32_t dead_depth = 0;       // > 0 inside a body known never to run
    std::uint32_t uncertain_depth = 0;  // > 0 inside a body of unknown execution
    bool register_alias_pending = false;
    std::uint8_t register_alias_code = 0;
    bool incomplete = false;  // a block reached the end of the tokens unclosed
    std::vector<OpenBlock> open_blocks;  // line-form blocks left open, innermost first
    // Repeat, IRP, IRPC and macro bodies and IIF lines open around the
    // statement being parsed.
    std::uint32_t block_depth = 0;
    std::optional<StringReferences> string_references;  // recording when present
    std::uint64_t local_scope_counter = 0;
    // The "..local_scope_N" names that LOCAL starts; `label_scope`,
    // `last_global_label` and the label sets may refer to them for the
    // whole parse, so they stay here, at fixed addresses. A list, as an
    // empty one allocates nothing: a parser is built for every expansion text.
    std::list<std::string> generated_scope_names;
    bool fpu_operands = false;               // operands of an FPU mnemonic
    bool unknown_mnemonic_operands = false;  // operands of a word that is no mnemonic
    bool in_macro_body = false;              // a macro definition body (a template)
    // While a feed is shown the list: its pass takes most branches out of
    // the list soon after they are read, so their operands take a lane of
    // their own (see OperandList::made_in_place).
    bool fed = false;
    // The statements read go to the source's own list (a feed was given,
    // whether or not it still takes them): pass 1 runs them with this text
    // as its current one.
    bool own_source = false;
    // A ':' ends the expression being read instead of selecting from a
    // string: set where the colon is operand syntax (bitfield offsets, the
    // MIT index form), which a string definition elsewhere must not change.
    bool colon_ends_expression = false;
    // How many string expressions inside expressions are being evaluated
    // around this parse (each is parsed again from its text), bounded so
    // that a text that holds itself cannot recurse without end.
    std::uint32_t string_text_depth = 0;

    // Memo of the search for the '>' that closes a '<' placeholder: from
    // token `angle_scan_from` on, the first '>' of the statement is token
    // `angle_scan_stop`, or, when `angle_scan_found` is clear, the statement
    // ends at that token without one.
    std::size_t angle_scan_from = 1;
    std::size_t angle_scan_stop = 0;
    bool angle_scan_found = false;

    // Room in which the direct line reading gathers the bytes of a DC line
    // of numbers, kept from line to line.
    std::vector<std::uint8_t> packed_items;

private:
    friend Parser new_parser(std::vector<Token> tokens, std::string_view file_name,
                             std::string_view source, const ParseOptions& options);
    friend Parser new_parser_with_context(
        std::vector<Token> tokens, std::string_view file_name, std::string_view source,
        const ParseOptions& options,
        std::span<const std::pair<std::string_view, std::uint8_t>> aliases,
        MacroNameSnapshot macro_names, DefinitionTable definitions);
    friend void set_known_macros(Parser& parser, MacroNameSnapshot macro_names);
    friend NameSet& known_macros_for_update(Parser& parser);
    // Whether `known_macros` was made by this parser (and may change in
    // place while no one else holds it).
    bool owns_known_macros_ = false;
};

// The result of a parse: the statements in source order, and false in
// `completed` when a block ran into the end of the tokens.
struct ParsedStatements {
    StatementList statements;
    bool completed = true;
    std::vector<OpenBlock> open_blocks;
};

// Nesting limit of expressions, in prefix-level operands.
inline constexpr std::uint32_t expression_depth_limit = 256;

Parser new_parser(std::vector<Token> tokens, std::string_view file_name, std::string_view source,
                  const ParseOptions& options);
// A parser over `source` that lexes it a line at a time as the cursor needs
// the tokens. The lexer reports into `lexer_sink`, which outlives the parser.
Parser new_line_parser(std::string_view source, std::string_view file_name,
                       const IncludeScanFlags& scan_flags, const ParseOptions& options,
                       Diagnostics& lexer_sink);
// As `new_parser`, with register aliases (a later pair replaces an earlier
// one of the same name), the shared set of known macro names and, when
// given, the definition table (otherwise a fresh one).
Parser new_parser_with_context(std::vector<Token> tokens, std::string_view file_name,
                               std::string_view source, const ParseOptions& options,
                               std::span<const std::pair<std::string_view, std::uint8_t>> aliases,
                               MacroNameSnapshot macro_names, DefinitionTable definitions = {});
Parser with_name_set(Parser parser, OpsynAliasMap aliases);
Parser with_setstr_state(Parser parser, DefinitionTable table);
Parser with_label_scope(Parser parser, std::string_view scope);

// Parses every statement up to the end of the tokens or the first END; the
// parser's own diagnostics go to `sink` at the end. A line parser stops at the
// first lexing error (the caller drops its statements). The parser is used
// up, not moved: a move of one costs about as much as building it.
ParsedStatements parse_statements(Parser&& parser, Diagnostics& sink);

// Shown a source's own statements while they are parsed, so that a pass
// may begin with them before the parse ends.
class StatementFeed {
public:
    // Statements between two calls.
    static constexpr std::size_t interval = 4096;

    virtual ~StatementFeed() = default;
    // The statements parsed so far; the list grows after the call, and its
    // last statement may yet be dropped (an END). The feed may take out
    // statements before the last, moving the ones after them down, but
    // never moves the list. `clean` while neither the lexer nor the parser
    // has reported anything. False: no further calls.
    virtual bool parsed(StatementList& statements, bool clean) = 0;
};

// `parse_statements`, showing the statements to `feed` every
// `StatementFeed::interval` statements; the result is the same.
ParsedStatements parse_statements(Parser&& parser, Diagnostics& sink, StatementFeed* feed);
StatementList parse_statement_list(Parser&& parser, Diagnostics& sink);

// Takes the table's poisoned-lock flag and, when it was set, reports it once.
void report_poisoned_lock(const DefinitionTable& table, std::string_view file_name,
                          Diagnostics& sink);

// One line: at most one statement. `in_macro_body` is set while the lines of
// a macro definition are read (templates: nothing they define is recorded).
std::optional<Statement> parse_statement(Parser& parser, Diagnostics& sink, bool in_macro_body);
// The same, appending the statement to `into`; false when the line gives
// none (and `into` is left as it was).
bool parse_statement_into(Parser& parser, Diagnostics& sink, bool in_macro_body,
                          StatementList& into);

// The token seen at and past the end of the tokens.
inline constexpr Token end_of_tokens{TokenKind(TokenTag::Eof), 0, 0};

// The cursor's moves past the tokens held so far: they lex the next line
// of a line parser first.
const Token& peek_token_past_window(const Parser& parser, std::size_t index) noexcept;
// The token at `index` outside the window's first run: in a later block of
// lines, or the Eof token past the end.
const Token& token_past_run(const Parser& parser, std::size_t index) noexcept;
const Token& peek_token_past_run(const Parser& parser, std::size_t index) noexcept;
void advance_at_window_end(Parser& parser) noexcept;

// The cursor moves below run for every token, several times over; they
// are forced inline because the compiler's growth limits otherwise leave
// them as calls inside the large parsing functions.

// The token cursor. Past the end, the current token is an Eof token.
[[gnu::always_inline]] inline const Token& current_token(const Parser& parser) noexcept {
    if (parser.tokens.in_run(parser.cursor)) {
        return parser.tokens.run_token(parser.cursor);
    }
    return token_past_run(parser, parser.cursor);
}
// The token `ahead` places after the cursor (an Eof token past the end).
[[gnu::always_inline]] inline const Token& peek_token(const Parser& parser, std::size_t ahead) noexcept {
    const std::size_t index = parser.cursor + ahead;
    if (parser.tokens.in_run(index)) {
        return parser.tokens.run_token(index);
    }
    return peek_token_past_run(parser, index);
}
// Moves to the next token unless the cursor is on the last one.
[[gnu::always_inline]] inline void advance(Parser& parser) noexcept {
    if (parser.cursor + 1 < parser.tokens.size()) {
        ++parser.cursor;
        return;
    }
    advance_at_window_end(parser);
}
// An end of line: Newline or Eof.
[[gnu::always_inline]] inline bool ends_line(const Token& token) noexcept {
    return token.kind.is(TokenTag::Newline) || token.kind.is(TokenTag::Eof);
}
[[gnu::always_inline]] inline bool at_line_end(const Parser& parser) noexcept {
    return ends_line(current_token(parser));
}
[[gnu::always_inline]] inline bool skip_comma(Parser& parser) noexcept {
    if (!current_token(parser).kind.is(TokenTag::Comma)) {
        return false;
    }
    advance(parser);
    return true;
}

// Exact lookup, then the first name equal ignoring ASCII case.
std::optional<std::uint8_t> lookup_register_alias(const Parser& parser, std::string_view name);
void set_register_alias(Parser& parser, std::string_view name, std::uint8_t code);

// Installs a shared set of upper-cased macro names (null: none).
void set_known_macros(Parser& parser, MacroNameSnapshot macro_names);
// The parser's own, unshared set of macro names, ready to change: a shared
// set (or none) is first replaced by a copy of its own; other holders keep
// the old set.
NameSet& known_macros_for_update(Parser& parser);
// Adds an upper-cased macro name, copying the shared set first.
void add_known_macro(Parser& parser, std::string_view upper_name);
// The known macro names; an empty set when none were installed.
const NameSet& known_macro_set(const Parser& parser) noexcept;

StringValue clone_string_value(const StringValue& value);

// The span of the current token; (0, 0) past the end.
[[gnu::always_inline]] inline ExprSpan current_span(const Parser& parser) noexcept {
    if (parser.cursor >= parser.tokens.size()) {
        return {};
    }
    const Token& token = parser.tokens[parser.cursor];
    return {token.start, token.end};
}

// The source text between two offsets when both lie in it, in order, on
// character boundaries.
std::optional<std::string_view> checked_source_text(std::string_view source, std::uint32_t start,
                                                    std::uint32_t end) noexcept;
// Whether the byte before `offset` is a space or a tab.
bool blank_before_offset(std::string_view source, std::uint32_t offset) noexcept;
// Whether `offset` starts a line of the source.
inline bool at_column_one(std::string_view source, std::uint32_t offset) noexcept {
    if (offset == 0) {
        return true;
    }
    if (offset > source.size()) {
        return false;
    }
    const char c = source[offset - 1];
    return c == '\n' || c == '\r';
}

// Wraps statement bodies as statements without labels, each spanning the
// current token.
StatementList wrap_statement_kinds(std::vector<StatementBody> kinds, const Parser& parser);
StatementList optional_statement_list(std::optional<Statement> statement);
void merge_label_set(LabelSet& target, const LabelSet& source);
// Inserts into `defined_labels`, noting the name for the snapshots held.
void add_defined_label(Parser& parser, const ScopedName& name);
void merge_name_set(NameSet& target, const NameSet& source);

} // namespace asm_core
