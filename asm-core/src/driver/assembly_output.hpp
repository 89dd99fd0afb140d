#pragma once

// What one 680x0 assembly returns: the output bytes with what the link and
// the reports read beside them, or the diagnostics of a failure.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "asm-core/src/report/listing.hpp"
#include "asm-core/src/report/summary.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// A branch of an ELF object whose displacement the link writes (its target
// lies in another section or is imported): the link is told where the field
// lies, so that it can check what it writes there, and where the branch was
// written, so that its messages can name the line.
struct LinkedBranch {
    std::string section;       // the object section holding the field: ".text" ...
    std::uint32_t offset = 0;  // of the displacement field in that section
    std::uint8_t width = 1;    // bytes of the displacement: 1 short form, 2 word form
    // The branch's CPU reads a displacement byte of $FF as the announcement
    // of a 32-bit displacement.
    bool long_escape = false;
    Diagnostic statement;      // file, line and column of the branch; no message
};

// The first use of a name an object leaves to the link (imported or never
// declared): when the link finds no definition, the error names this place.
struct ExternalUse {
    std::string name;
    Diagnostic place;  // file, line and column of the use; no message
};

// What a successful assembly returns.
struct AssemblyOutput {
    std::vector<std::uint8_t> bytes;  // empty when check_only was set
    std::vector<Diagnostic> diagnostics;
    std::vector<std::string> dependencies;  // sorted, no duplicates
    std::optional<std::string> listing;
    std::optional<ListingReport> listing_report;
    std::optional<std::string> cycle_snapshot;
    std::optional<BuildSummary> summary;
    // The branches of an ELF object whose displacements the link writes,
    // section by section.
    std::vector<LinkedBranch> linked_branches;
    // For an ELF object (the form a linked build assembles to): the names
    // it imports, each at its first use in the text, in that order.
    std::vector<ExternalUse> external_uses;
    std::uint32_t prg_flags = 0;
    // How many times the source was parsed and assembled from its start:
    // more than one where a later step needed operands pass 1 had given
    // back, which costs a whole assembly more.
    std::uint32_t attempts = 0;
};

// The diagnostics of a failed assembly, errors and warnings together.
struct AssemblyFailure {
    std::vector<Diagnostic> diagnostics;
};

}  // namespace asm_core
