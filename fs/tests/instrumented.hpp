#pragma once

// Test programs built with the sanitizers run many times slower than plain
// ones. The widest tables of combinations walk a sample of their rows there
// (each row still runs in the plain build), so that the sanitizers see every
// kind of row without the whole product; the few tests whose point is an
// input of tens of megabytes run in the plain build only.

#include <cstddef>

namespace fs::testing {

inline constexpr bool instrumented_build = RE_ROV_INSTRUMENTED_TESTS != 0;

// Whether row `index` of a long walk is left out: under the sanitizers every
// `stride`-th row runs, offset by `phase` so that neighbouring tables take
// other rows; in the plain build none is left out.
constexpr bool sampled_out(std::size_t index, std::size_t stride, std::size_t phase = 0) {
    return instrumented_build && (index + phase) % stride != 0;
}

}  // namespace fs::testing
