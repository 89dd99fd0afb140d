#pragma once

// Pass 1 of the first run, run while the source is still parsed.
//
// It runs so that the operands pass 1 gives back make room for the
// operands of later lines: the peak then never holds all of them. It goes
// only as far as the pass would go the same way after the whole parse:
// while the parse has reported nothing and no statement so far stops it;
// the statements and the marks of `lower_program` are those the whole
// parse gives, made before each statement runs. Where it stops before
// running anything, the ordinary road follows; where it stops after, the
// attempt is spoiled and the caller begins afresh.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>

#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// What the feed asks of the entry of the assembly.
struct FirstPassSteps {
    // Makes the feed's state that of the first run's pass 1, over no
    // statement yet, reset as a run resets it, with `pass_definitions`
    // rather than the parser's table; or, where it holds runs to go on with
    // (pass_shortcuts::holds_runs), that of the next run's: true then.
    std::function<bool(const DefinitionTable& pass_definitions)> begin;
    // Lowers the statements of `parsed` from `from` on as after the whole
    // parse, up to the first whose look-ahead reaches past its end (to the
    // end where it is `complete`); answers where it stopped.
    std::function<std::size_t(std::span<Statement> parsed, std::size_t from, bool complete)>
        lower;
    // Marks a list nested in a block of those, as after the whole parse.
    std::function<void(StatementList& nested)> mark_nested;
};

class FirstPassFeed : public StatementFeed {
public:
    // Whether pass 1 began.
    virtual bool running() const noexcept = 0;
    // Runs the rest of the whole list; false when the attempt is spoiled.
    virtual bool finish(StatementList& statements) = 0;
    // The sink pass 1 reported into.
    virtual Diagnostics& sink() noexcept = 0;
    // Whether the pass went on with runs the state held
    // (pass_shortcuts::holds_runs): it is then the next run's pass 1.
    virtual bool took_runs() const noexcept = 0;
};

// The feed of a parse, running pass 1 in `state`: `entry` is what the sink
// held before the parse.
std::unique_ptr<FirstPassFeed> start_first_pass_feed(PassState& state, const Diagnostics& entry,
                                                     FirstPassSteps steps);

} // namespace asm_core
