#pragma once

// Whole assembly runs: pass 1 and the layout passes, repeated from a fresh
// pass state that inherits the symbols of the run before whenever the two
// passes took other conditional decisions, until they agree, a run ends in
// a state already seen, or 64 runs have been made.

#include <span>

#include "asm-core/src/model/pass_records.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

struct PassState;
struct Statement;

// The state is replaced between runs, so it is always the last run's; the
// sink holds what it held on entry plus the last run's diagnostics. True
// when the last run succeeded.
bool run_assembly_passes(PassState& state, Diagnostics& sink);

// As `run_assembly_passes`, with the number of runs it made.
struct CountedAssemblyRuns {
    bool succeeded = false;
    int runs = 0;
};
CountedAssemblyRuns run_counted_assembly_passes(PassState& state, Diagnostics& sink);

// The first run's pass 1 may run before the assembly is asked for, while
// the source is still parsed: `begin_first_run` resets the state for it as
// a run does before its pass 1, and then, once pass 1 has run on `sink`
// that held `entry` before it, `run_assembly_passes_after_first_pass` goes
// on as `run_assembly_passes` from there.
void begin_first_run(PassState& state);
bool run_assembly_passes_after_first_pass(PassState& state, const Diagnostics& entry,
                                          Diagnostics& sink);

// Pass 1 of a first run may give back operands (see SettledEncodings): a
// run after it cannot read them. Where that run must go again all the
// same, the runs ask for a restart (pass_shortcuts.hpp): they end with the
// runs made so far in the state. The caller keeps them, reads the
// statements anew from the source, and `resume_assembly_passes` goes on
// over them with the next run, as the runs would have gone on over
// statements that kept their operands; its pass 1 gives operands back
// again, and asks for a restart once more where it must. Nothing is
// assembled again from the start.
bool resume_assembly_passes(PassState& state, std::span<Statement> statements,
                            Diagnostics& sink);
// The same where the next run's pass 1 runs while the statements are read
// anew: `begin_resumed_run` makes the state for it from the runs the state
// holds, with no statement yet, and `run_assembly_passes_after_first_pass`
// goes on from there.
void begin_resumed_run(PassState& state);

// Whether two decision lists of equal length agree element by element.
bool layout_destinations_equal(std::span<const PassDecision> a, std::span<const PassDecision> b);

} // namespace asm_core
