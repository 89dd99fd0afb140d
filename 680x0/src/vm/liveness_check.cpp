/*
 * Ignores the site it is given and returns the same error for each one.
 */
#include "680x0/src/vm/liveness_check.hpp"

namespace m68k {

std::expected<void, VmError> assert_reached(LivenessSite) {
    return std::unexpected(
        VmError{"assert_reached: liveness counters are compiled out; this check would pass while "
                "proving nothing"});
}

}  // namespace m68k
