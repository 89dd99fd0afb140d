#include "asm-core/src/encoder/definition_replay.hpp"

#include "asm-core/src/pass_state.hpp"

namespace asm_core {

// Pass 1 records no deferred definitions and no deferred REPT counts yet,
// so there is nothing to replay or test.
void replay_definitions(PassState&, Diagnostics&) {}

bool has_deferred_repeats(const PassState&) {
    return false;
}

void test_rept_counts(PassState&, Diagnostics&) {}

} // namespace asm_core
