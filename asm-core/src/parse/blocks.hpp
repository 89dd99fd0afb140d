#pragma once

// Blocks whose body is the lines after their directive: repeat bodies up to
// ENDR (REPT, IRP, IRPC), REPEAT ... UNTIL, macro bodies up to ENDM, and
// the GenPC bodies in braces. Bodies are kept as parsed statements. The
// readers also keep the nesting counters and the knowledge of names right
// around each body, and remember every line-form block that the end of the
// tokens left open.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// Nesting of repeat, IRP, IRPC and macro bodies and of IIF lines, counted
// together; a deeper block is refused so that hostile input cannot exhaust
// the stack.
inline constexpr std::uint32_t block_depth_limit = 256;
// Conditional blocks and brace bodies open at once.
inline constexpr std::uint32_t conditional_depth_limit = 24;

// Raises the block depth for one body; `entered` is false (and the error
// reported at `span`) when the limit is reached, and nothing was raised.
class BlockDepthGuard {
public:
    BlockDepthGuard(Parser& parser, Diagnostics& sink, ExprSpan span);
    ~BlockDepthGuard();
    BlockDepthGuard(const BlockDepthGuard&) = delete;
    BlockDepthGuard& operator=(const BlockDepthGuard&) = delete;

    bool entered() const noexcept { return entered_; }

private:
    Parser& parser_;
    bool entered_;
};

// The span from the first token of the cursor's line to `end`.
ExprSpan line_start_span(const Parser& parser, std::uint32_t end) noexcept;

// Records a line-form block the end of the tokens left open, and marks the
// parse incomplete.
void note_open_block(Parser& parser, OpenBlockKind kind, ExprSpan opening);

// Makes a macro name known to the parser from here on.
void note_macro_definition(Parser& parser, bool in_macro_body, std::string_view name);

struct MacroParameters {
    std::vector<std::string_view> names;
    std::vector<std::optional<std::string_view>> defaults;
};

// The formal parameters after the macro name, up to the end of the
// statement (with GenPC, up to a '{').
MacroParameters read_macro_parameters(Parser& parser);

void skip_newlines(Parser& parser) noexcept;
// Whether the next token after Newlines is the word UNTIL; nothing moves.
bool next_is_until(const Parser& parser) noexcept;

// Statements up to ENDR or ENDM. Lines that yield no statement are
// skipped; the body ends at its terminator, the end of the tokens, or a
// line that consumed nothing. `opening` is the directive's line, recorded
// when the tokens end first.
StatementList parse_repeat_body(Parser& parser, Diagnostics& sink, bool in_macro_body,
                                ExprSpan opening);

struct RepeatUntilStatements {
    StatementList statements;
    Expr condition;
};

// Statements up to UNTIL (or UNTILEQ and the like) and its expression; the
// second of two comma-separated expressions is the condition.
RepeatUntilStatements parse_repeat_until_body(Parser& parser, Diagnostics& sink,
                                              bool in_macro_body, ExprSpan opening);

// A '{' ... '}' body.
MacroBody parse_brace_block(Parser& parser, Diagnostics& sink, bool in_macro_body);
// A brace body counted as one conditional level.
StatementList parse_nested_brace_block(Parser& parser, Diagnostics& sink, bool in_macro_body);

// The body of a macro definition, in braces with GenPC, else up to ENDM;
// its statements are templates, parsed with `in_macro_body` set.
MacroBody parse_macro_body(Parser& parser, Diagnostics& sink, ExprSpan opening);

// Reports "conditional nesting too deep" into the parser's own sink and
// into `sink`.
void report_conditional_depth(Parser& parser, Diagnostics& sink);

} // namespace asm_core
