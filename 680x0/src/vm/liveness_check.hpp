#pragma once

// The liveness checks of the timing model: whether a check site was reached.

#include <expected>

#include "680x0/src/decode/liveness_site.hpp"
#include "680x0/src/vm/vm_error.hpp"

namespace m68k {

// This build keeps no liveness counters, so the check always fails rather
// than pass without evidence.
std::expected<void, VmError> assert_reached(LivenessSite site);

}  // namespace m68k
