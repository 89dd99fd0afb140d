#pragma once

// The statement body: the tokens of one statement after its label field.
// The first token decides whether the line is a statement at all (odd
// heritage lines become comments, mostly with a warning); a name is then
// resolved through OPSYN aliases and size suffixes, matched against the
// directives of the dialect, and otherwise becomes an instruction whose
// operands are read here. Which names are macros is decided later by the
// pass driver.

#include <optional>

#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// Where the body of an instruction, the body of most lines, is built: in a
// new statement at the end of `into` with `head` as its label, so that
// neither the body nor its operand list is moved there. `placed` tells that
// it was; the caller then sets the statement's span.
struct InstructionPlace {
    StatementList& into;
    const Label& head;
    bool placed = false;
};

// One statement body at the cursor; none when the line holds no statement,
// or when the body was placed as `place` asks. The cursor is left on the
// statement's Newline or Eof (block directives consume their whole block).
std::optional<StatementBody> parse_statement_body(Parser& parser, Diagnostics& sink,
                                                  bool in_macro_body,
                                                  InstructionPlace* place = nullptr);

// The body of the common line, an instruction or macro call whose
// operation word names no directive and no block (no OPSYN alias in force,
// no size written apart from the word, nothing after it that makes the
// line a definition), with the cursor on the word: placed as `place` asks,
// with the same statement and reports as `parse_statement_body`. False,
// with nothing read, for any other line.
bool parse_plain_instruction(Parser& parser, Diagnostics& sink, InstructionPlace& place);

} // namespace asm_core
