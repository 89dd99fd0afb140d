#pragma once

// The sizing law checked after relaxation: every item sits on a rung that
// accepts its displacement, and no item above its floor would still fit one
// rung lower at the layout it would then have (the layout is locally
// minimal). A violation is a fault of the assembler, never of the source.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "asm-core/src/layout/layout_tape.hpp"
#include "asm-core/src/layout/pass2_checks.hpp"
#include "asm-core/src/util/diagnostics.hpp"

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

// What pass 2 and the checks after it need of the converged layout: the
// word branches pass 2 keeps (as word_branch_list gives them) and the items
// whose emitted displacement is read back (as emitted_item_checks), taken
// on one walk over the entries, and, when `with_law`, the first violation
// of the sizing law (as check_sizing_law), whose layout is gone before the
// lists are made. `sizes` are the entry sizes of `rungs`, `bases` their
// destination bases.
struct LayoutProofs {
    std::optional<SizingLawViolation> sizing_law;
    std::vector<WordBranchRecord> word_branches;
    EmittedItemList emitted_items;
};
LayoutProofs take_layout_proofs(const LayoutTape& tape, const TapeRungs& rungs,
                                const std::vector<std::uint32_t>& sizes,
                                std::vector<std::int32_t> bases, bool with_law);

// Reports a violation as the internal error it is, at the item's span.
void report_sizing_law(const SizingLawViolation& violation, std::string_view file,
                       Diagnostics& sink);

} // namespace asm_core
