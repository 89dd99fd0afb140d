#pragma once

// The ladders of span-dependent instruction parts. A part that can be
// encoded in several sizes (a branch displacement, an absolute address that
// may become PC-relative, an immediate that may fit a quick form, an index
// displacement) follows one rule: an ordered list of rungs, smallest form
// first. The encoders name the rule and rung of what they emitted in a
// relocation slot, relaxation picks a rung per item and the final pass
// encodes that rung's form. Rung indexes count from 0; floors and ceilings
// are rung indexes, not sizes.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace asm_core {

struct SizingRung {
    bool bounded = false;  // false: the rung takes any value
    std::int64_t min = 0;
    std::int64_t max = 0;
    std::uint32_t size = 0;  // bytes of the instruction part at this rung
};

// The rule's identity; the numbering is that of the table below.
enum class SizingRuleId : std::uint8_t {
    JmpToBranch = 0,
    JsrToBsr = 1,
    Branch68000 = 2,
    Branch68020 = 3,
    MovelImmToMoveq = 4,
    MovemPostincSplit = 5,
    AddsubImmQuickL = 6,
    AddsubImmQuickW = 7,
    AddaImmLea = 8,
    AbsToPcrel = 9,
    FpuBranch = 10,
    D16anToAn = 11,
    PcidxBriefLong = 12,
    PcidxBriefWordLong = 13,
};

inline constexpr std::size_t sizing_rule_count = 14;

struct SizingRule {
    SizingRuleId id;
    std::string_view name;  // "JMP_TO_BRANCH" ...
    std::span<const SizingRung> rungs;

    std::uint32_t rung_count() const noexcept { return static_cast<std::uint32_t>(rungs.size()); }
    std::uint32_t last_rung() const noexcept { return rung_count() == 0 ? 0 : rung_count() - 1; }
    // The first rung whose form takes `size` bytes; none when no form does.
    std::optional<std::uint32_t> rung_of_size(std::uint32_t size) const noexcept {
        for (std::uint32_t i = 0; i < rung_count(); ++i) {
            if (rungs[i].size == size) {
                return i;
            }
        }
        return std::nullopt;
    }
};

// The fourteen rules in id order; they are constants shared by every assembly.
std::span<const SizingRule> sizing_rules() noexcept;
const SizingRule& sizing_rule(SizingRuleId id) noexcept;
// The same rules for lookups that stay inline (a slot's rule is read in the
// relaxation loops).
extern const SizingRule* const sizing_rule_rows;

// Whether `rung` takes `displacement`. A zero displacement at rung 0 is
// refused for JSR_TO_BSR (BSR.S cannot say 0 and a call is never dropped) and,
// without `zero_ok`, for the branch rules (an 8-bit displacement of 0
// announces a word displacement); `zero_ok` marks a branch to the next
// instruction that was emitted as a NOP. With `long_escape` (68020 up and
// ColdFire, where a displacement byte of $FF announces a 32-bit one) the
// branch rules refuse -1 at rung 0 as well.
bool rung_accepts(const SizingRule& rule, std::uint32_t rung, std::int64_t displacement,
                  bool zero_ok, bool long_escape) noexcept;

struct RungSearch {
    bool found = false;
    std::uint32_t index = 0;  // the rung count when nothing was found

    friend bool operator==(const RungSearch&, const RungSearch&) = default;
};

// The first rung, in ladder order, that is unbounded or holds the value.
RungSearch find_containing_range(const SizingRule& rule, std::int64_t value) noexcept;

// The size of rung n; the last rung's past the end; 0 for a rule without rungs.
std::uint32_t rung_size(const SizingRule& rule, std::uint32_t n) noexcept;

// The bounded rung with the highest index.
std::optional<std::uint32_t> last_bounded_rung(const SizingRule& rule) noexcept;

// Every rung grows in size, takes at least the range of the rung before it,
// and nothing bounded follows an unbounded rung.
bool rule_is_well_formed(const SizingRule& rule) noexcept;

// The size of a tape entry whose item moves from `pass1_rung` to `chosen`:
// the pass-1 size plus the difference of the two rung sizes, at least 0.
// Rung indexes past the end count as the last rung.
std::int32_t entry_size_at_rung(const SizingRule& rule, std::int32_t pass1_size,
                                std::uint32_t pass1_rung, std::uint32_t chosen) noexcept;

// The displacement field read back from an emitted instruction, sign-extended;
// none when the rule has no field at that rung or the bytes are too short.
std::optional<std::int64_t> emitted_displacement(const SizingRule& rule, std::uint32_t rung,
                                                 std::span<const std::uint8_t> bytes) noexcept;

} // namespace asm_core
