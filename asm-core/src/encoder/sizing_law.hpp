#pragma once

// The sizing law checked after relaxation: every item sits on a rung that
// accepts its displacement, and no item above its floor would still fit one
// rung lower at the layout it would then have (the layout is locally
// minimal). A violation is a fault of the assembler, never of the source.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "asm-core/src/diagnostics.hpp"
#include "asm-core/src/encoder/layout_tape.hpp"

namespace asm_core {

struct SizingLawViolation {
    std::string message;
    std::uint32_t span_start = 0;  // the failing item's source span
    std::uint32_t span_end = 0;
};

// `rungs` and `sizes` are per tape entry; entries past the end of the rung
// list count as rung 0, past the size list keep their pass-1 size.
std::optional<SizingLawViolation> check_sizing_law(const LayoutTape& tape,
                                                   const TapeRungs& rungs,
                                                   const std::vector<std::uint32_t>& sizes);
// The same with the destination bases of `sizes` (`destination_bases`)
// that the caller's layout already holds.
std::optional<SizingLawViolation> check_sizing_law(const LayoutTape& tape,
                                                   const TapeRungs& rungs,
                                                   const std::vector<std::uint32_t>& sizes,
                                                   std::vector<std::int32_t> bases);

// Reports a violation as the internal error it is, at the item's span.
void report_sizing_law(const SizingLawViolation& violation, std::string_view file,
                       Diagnostics& sink);

} // namespace asm_core
