#pragma once

// The work pass 1 leaves for the layout passes: definitions it could not
// settle (replayed after pass 1 and after every relayout round), and REPT
// blocks whose count was still a forward reference (their counts are
// tested after pass 2). The run loop and the multi-pass driver call these
// hooks.

#include <cstdint>
#include <span>

#include "asm-core/src/model/eval_context.hpp"
#include "asm-core/src/passes/definition_journal.hpp"
#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

struct PassState;

// Re-derives the deferred definitions from the current layout until the
// names they affect keep their values; "definition replay did not
// converge" when they never do. Answers the number of rounds run (0 when
// nothing needed replaying).
std::uint64_t replay_definitions(PassState& state, Diagnostics& sink);

// Whether pass 1 left REPT blocks whose count is still a forward reference:
// a REPT record whose count pass 1 did not accept, or a deferred body whose
// count (or a nested one) was unknown. A count pass 1 knew settles nothing
// later.
bool has_forward_repeat_counts(const PassState& state);

// Tests the deferred REPT counts after pass 2 against pass 1's, reporting
// into `sink`; leaves no deferred block behind.
void test_rept_counts(PassState& state, Diagnostics& sink);

// What one replay round carries: the affected names, the names it defined
// again, the names its expressions referenced.
struct ReplayRound {
    const NameSet* affected = nullptr;
    NameSet restored;
    NameSet referenced;  // kept only when a REFERENCED query reads it
    bool track_references = false;
    std::vector<std::string> include_paths;
};

// The evaluation context of a journaled statement: its location (relaxed
// once the layout is known), scope, section, OFFSET counter and the numeric
// labels defined before it.
EvalContext journal_eval_context(PassState& state, const JournalContext& context);

// A copy of `expression` in which names the replay does not re-derive take
// the values pass 1 recorded for them, string symbols and string selections
// the texts recorded at the statement, and DEFINED tests of re-derived names
// the round's answer.
Expr freeze_expression(PassState& state, const Expr& expression, const JournalContext& context,
                       ReplayRound& round);
// As `freeze_expression` for an operand of a string lookup: a string symbol
// becomes its recorded text (a list chain for a list), list links are
// walked the same way.
Expr freeze_string_references(PassState& state, const Expr& expression,
                              const JournalContext& context, ReplayRound& round);

// Evaluates a deferred definition in its context and defines the name when
// the value is an absolute or section value; false when it stays unresolved.
bool evaluate_deferred_definition(PassState& state, const JournalContext& context,
                                  const std::string& name, const Expr& value, ReplayRound& round);

// The relayout steps: the relaxed address of every journaled statement,
// then the equates of the tape from the relaxed labels. `sizes` holds the
// relaxed size of each tape entry, `bases` the base of each destination.
void place_journal_contexts(PassState& state, std::span<const std::uint32_t> sizes,
                            std::span<const std::int32_t> bases);
// False (reported) when an equate names no symbol.
bool rederive_tape_equates(PassState& state, std::span<const std::uint32_t> sizes,
                           std::span<const std::int32_t> bases, Diagnostics& sink);

} // namespace asm_core
