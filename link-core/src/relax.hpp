#pragma once

// PC-relative relaxation at link time: PC-relative branches and (d16,PC)
// operands whose target turns out too far for their field are widened, two
// bytes at a time, until every remaining short field reaches its target.
// BRA.S / BSR.S / Bcc.S become their 16-bit form; BRA.W and BSR.W become JMP
// and JSR with an absolute long target; a (d16,PC) operand becomes an
// absolute long operand. Everything behind a widened instruction moves with
// it. Sizes only grow, and an instruction is widened at most once.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "link-core/src/layout.hpp"
#include "link-core/src/link_diagnostic.hpp"
#include "link-core/src/link_object.hpp"
#include "link-core/src/link_options.hpp"
#include "link-core/src/link_symbol_table.hpp"

namespace link_core {

enum class CandidateMode : std::uint8_t {
    PcDisplacement = 0,  // a (d16,PC) operand, widened to absolute long
    ShortBranch = 1,     // an 8-bit branch, widened to its 16-bit form
    WordBranch = 2,      // BRA.W or BSR.W, widened to JMP or JSR absolute long
};

struct RelaxCandidate {
    std::uint32_t reloc = 0;  // position in the object's `relocs`
    std::uint32_t object = 0;
    std::uint16_t section = 0;
    CandidateMode mode = CandidateMode::PcDisplacement;

    friend bool operator==(const RelaxCandidate&, const RelaxCandidate&) = default;
};

using WidenedContents =
    std::unordered_map<SectionRef, std::vector<std::uint8_t>, SectionRefHash>;

struct RelaxOutcome {
    WidenedContents contents;  // the new bytes of every widened section
    SizeOverrides sizes;       // the new size of every widened section
    RelaxSummary summary;
};

// The pass loop ran out of passes.
struct DidNotConverge {
    std::uint64_t bound = 0;

    friend bool operator==(const DidNotConverge&, const DidNotConverge&) = default;
};

// "DidNotConverge { bound: 12 }".
std::string did_not_converge_text(const DidNotConverge& failure);

// The error that stops a link whose relaxation did not converge.
LinkDiagnostic relax_failure_diagnostic(const DidNotConverge& failure);

// The relocations that may be widened, in object and relocation order.
std::vector<RelaxCandidate> collect_relax_candidates(std::span<const LinkObject> objects);

// Whether the word in front of a 16-bit PC-relative field at `offset` is the
// opcode of an instruction whose (d16,PC) source can become absolute long.
// An extension word in front of the field (a MOVEM mask, a bit number, the
// immediate of CMPI) rules it out.
bool is_widenable_pc_operand(std::span<const std::uint8_t> data, std::uint32_t offset);

// Widens what does not fit (everything with `widen_all`), rewriting the
// objects' bytes in the outcome and their relocations and symbols, and the
// symbol state, in place.
std::expected<RelaxOutcome, DidNotConverge> relax_pc_relative(std::vector<LinkObject>& objects,
                                                              LinkSymbolTable& table,
                                                              const SectionSet* discarded,
                                                              const LayoutConfig& config,
                                                              bool widen_all);

// Writes `opcode` at `offset` − 2 and two zero bytes at `offset` + 2;
// answers the insertion point.
std::uint32_t widen_operand_field(std::vector<std::uint8_t>& bytes, std::uint32_t offset,
                                  std::uint16_t opcode);

bool fits_i16(std::int64_t value);

} // namespace link_core
