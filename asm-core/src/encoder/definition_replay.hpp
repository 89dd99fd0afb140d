#pragma once

// The work pass 1 leaves for the layout passes: definitions it could not
// settle (replayed after pass 1 and after every relayout round), and REPT
// blocks whose count was still a forward reference (their counts are
// tested after pass 2). The run loop and the multi-pass driver call these
// hooks; the repeat and definition executors own what they do.

#include "asm-core/src/diagnostics.hpp"

namespace asm_core {

struct PassState;

// Re-derives the deferred definitions from the current layout; its own
// messages name definitions pass 1 did not make.
void replay_definitions(PassState& state, Diagnostics& sink);

// Whether pass 1 left REPT blocks with a deferred count.
bool has_deferred_repeats(const PassState& state);

// Tests the deferred REPT counts after pass 2 against pass 1's, reporting
// into `sink`; leaves no deferred block behind.
void test_rept_counts(PassState& state, Diagnostics& sink);

} // namespace asm_core
