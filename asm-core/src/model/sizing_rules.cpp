/*
 * Defines the ladders of encodings for span-dependent instruction parts and answers questions
 * about them. The rules table joins each rule id to a rung list, and the query functions test a
 * value against those rungs or turn a rung index into a byte size. A second set of tables places
 * the displacement within the emitted bytes, so that emitted_displacement can read back what was
 * encoded. All of it is constant, so the functions need no set-up call and share no changing
 * state.
 */
#include "asm-core/src/model/sizing_rules.hpp"

#include <array>

namespace asm_core {

namespace {

// The bounds of an unbounded rung are mere fillers; the functions below test bounded before they
// use min or max.
constexpr SizingRung any(std::uint32_t size) { return {false, 0, 0, size}; }
constexpr SizingRung range(std::int64_t min, std::int64_t max, std::uint32_t size) {
    return {true, min, max, size};
}

constexpr std::int64_t i32_min = -2147483648LL;
constexpr std::int64_t i32_max = 2147483647LL;

// Rung lists; rules with the same ladder share one list.
constexpr std::array branch_or_jump = {range(-128, 127, 2), range(-32768, 32767, 4), any(6)};
// No rung follows the word form, so a distance of 40000 fits nowhere on this ladder and
// find_containing_range answers not found with index 2.
constexpr std::array branch_68000 = {range(-128, 127, 2), range(-32768, 32767, 4)};
constexpr std::array byte_word_long = {range(-128, 127, 2), range(-32768, 32767, 4),
                                       range(i32_min, i32_max, 6)};
constexpr std::array movel_to_moveq = {range(-128, 127, 2), any(6)};
constexpr std::array movem_split = {range(1, 1, 2), any(4)};
constexpr std::array quick_long = {range(1, 8, 2), any(6)};
constexpr std::array quick_word = {range(1, 8, 2), any(4)};
// The quick rung starts at 1, so a value of 0 or -1 goes to the 4-byte rung, as 9 does.
constexpr std::array adda_lea = {range(1, 8, 2), range(-32768, 32767, 4), any(6)};
constexpr std::array abs_pcrel = {range(-32768, 32767, 4), any(6)};
constexpr std::array fpu_branch = {range(-32768, 32767, 4), range(i32_min, i32_max, 6)};
constexpr std::array d16_an = {range(0, 0, 2), any(4)};
constexpr std::array brief_long = {range(-128, 127, 2), range(i32_min, i32_max, 6)};

// Each rule holds a span, not a copy, so the rung arrays above need static storage to live as long
// as this table.
constexpr std::array<SizingRule, sizing_rule_count> rules = {{
    {SizingRuleId::JmpToBranch, "JMP_TO_BRANCH", branch_or_jump},
    {SizingRuleId::JsrToBsr, "JSR_TO_BSR", branch_or_jump},
    {SizingRuleId::Branch68000, "BRANCH_68000", branch_68000},
    {SizingRuleId::Branch68020, "BRANCH_68020", byte_word_long},
    {SizingRuleId::MovelImmToMoveq, "MOVEL_IMM_TO_MOVEQ", movel_to_moveq},
    {SizingRuleId::MovemPostincSplit, "MOVEM_POSTINC_SPLIT", movem_split},
    {SizingRuleId::AddsubImmQuickL, "ADDSUB_IMM_QUICK_L", quick_long},
    {SizingRuleId::AddsubImmQuickW, "ADDSUB_IMM_QUICK_W", quick_word},
    {SizingRuleId::AddaImmLea, "ADDA_IMM_LEA", adda_lea},
    {SizingRuleId::AbsToPcrel, "ABS_TO_PCREL", abs_pcrel},
    {SizingRuleId::FpuBranch, "FPU_BRANCH", fpu_branch},
    {SizingRuleId::D16anToAn, "D16AN_TO_AN", d16_an},
    {SizingRuleId::PcidxBriefLong, "PCIDX_BRIEF_LONG", brief_long},
    {SizingRuleId::PcidxBriefWordLong, "PCIDX_BRIEF_WORD_LONG", byte_word_long},
}};

// sizing_rule uses the id as an index without looking at the row's own id, so a row out of order
// would silently answer with another rule's ladder.
constexpr bool ids_follow_indices() {
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (static_cast<std::size_t>(rules[i].id) != i) {
            return false;
        }
    }
    return true;
}
static_assert(ids_follow_indices());

// Where the displacement of each rung sits in the emitted bytes: its offset
// and width (0 = no field at this rung).
struct Field {
    std::uint8_t offset = 0;
    std::uint8_t width = 0;
};
using ReadBack = std::array<Field, 3>;

// The three entries serve rungs 0, 1 and 2. For the bytes 60 00 01 00 at rung 1, the field is the
// two bytes at offset 2, a displacement of 256.
constexpr ReadBack branch_fields = {{{1, 1}, {2, 2}, {2, 4}}};
constexpr ReadBack fpu_branch_fields = {{{2, 2}, {2, 4}, {0, 0}}};
constexpr ReadBack abs_pcrel_fields = {{{2, 2}, {0, 0}, {0, 0}}};
constexpr ReadBack pcidx_fields = {{{3, 1}, {4, 2}, {4, 4}}};
constexpr ReadBack adda_lea_fields = {{{2, 2}, {2, 4}, {2, 4}}};
constexpr ReadBack no_fields = {};

ReadBack read_back_of(SizingRuleId id) {
    switch (id) {
    case SizingRuleId::JmpToBranch:
    case SizingRuleId::JsrToBsr:
    case SizingRuleId::Branch68000:
    case SizingRuleId::Branch68020: return branch_fields;
    case SizingRuleId::FpuBranch: return fpu_branch_fields;
    case SizingRuleId::AbsToPcrel: return abs_pcrel_fields;
    case SizingRuleId::PcidxBriefLong:
    case SizingRuleId::PcidxBriefWordLong: return pcidx_fields;
    case SizingRuleId::AddaImmLea: return adda_lea_fields;
    default: return no_fields;
    }
}

// An empty ladder yields 0, which is no valid index there, so the caller must rule that case out
// first, as rung_size does.
std::uint32_t clamp_rung(const SizingRule& rule, std::uint32_t n) {
    return n < rule.rung_count() ? n : rule.last_rung();
}

} // namespace

std::span<const SizingRule> sizing_rules() noexcept {
    return rules;
}

const SizingRule& sizing_rule(SizingRuleId id) noexcept {
    return rules[static_cast<std::size_t>(id)];
}

// The initialiser is a constant expression, so the pointer is set before dynamic initialisation
// and static objects elsewhere may read it.
const SizingRule* const sizing_rule_rows = rules.data();

// The bounds decide first, and the special displacements matter just at rung 0, so a value refused
// there can still take the next rung. Branch68000 with zero_ok false refuses 0 at rung 0 and
// accepts it at rung 1.
bool rung_accepts(const SizingRule& rule, std::uint32_t rung, std::int64_t displacement,
                  bool zero_ok, bool long_escape) noexcept {
    if (rung >= rule.rung_count()) {
        return false;
    }
    const SizingRung& r = rule.rungs[rung];
    if (r.bounded && displacement < r.min) {
        return false;
    }
    bool fits = !r.bounded || displacement <= r.max;
    if (fits && rung == 0 && (displacement == 0 || displacement == -1)) {
        // FpuBranch is left out because its smallest rung already has a 16-bit field, so it has no
        // displacement byte that could announce a longer form.
        const bool branch = rule.id == SizingRuleId::JsrToBsr ||
                            rule.id == SizingRuleId::JmpToBranch ||
                            rule.id == SizingRuleId::Branch68000 ||
                            rule.id == SizingRuleId::Branch68020;
        if (!branch) {
            return fits;
        }
        if (displacement == -1) {
            return !long_escape;
        }
        return rule.id != SizingRuleId::JsrToBsr && zero_ok;
    }
    return fits;
}

// Looks at the bounds alone and knows nothing of the refusals in rung_accepts: for JsrToBsr the
// value 0 yields rung 0 here, although rung_accepts turns it down.
RungSearch find_containing_range(const SizingRule& rule, std::int64_t value) noexcept {
    for (std::uint32_t i = 0; i < rule.rung_count(); ++i) {
        const SizingRung& r = rule.rungs[i];
        if (!r.bounded || (r.min <= value && value <= r.max)) {
            return {true, i};
        }
    }
    return {false, rule.rung_count()};
}

std::uint32_t rung_size(const SizingRule& rule, std::uint32_t n) noexcept {
    if (rule.rung_count() == 0) {
        return 0;
    }
    return rule.rungs[clamp_rung(rule, n)].size;
}

std::optional<std::uint32_t> last_bounded_rung(const SizingRule& rule) noexcept {
    // Counting from the rung count down to 1 keeps the unsigned index from wrapping below 0. On
    // branch_or_jump the unbounded rung 2 is passed over and 1 is returned.
    for (std::uint32_t i = rule.rung_count(); i > 0; --i) {
        if (rule.rungs[i - 1].bounded) {
            return i - 1;
        }
    }
    return std::nullopt;
}

bool rule_is_well_formed(const SizingRule& rule) noexcept {
    // Comparing neighbours is enough, because containment and growing size carry over from pair to
    // pair. A rule with one rung or none passes.
    for (std::size_t i = 1; i < rule.rungs.size(); ++i) {
        const SizingRung& previous = rule.rungs[i - 1];
        const SizingRung& rung = rule.rungs[i];
        if (previous.bounded) {
            if (rung.bounded && (rung.min > previous.min || rung.max < previous.max)) {
                return false;
            }
        } else if (rung.bounded) {
            return false;
        }
        if (rung.size <= previous.size) {
            return false;
        }
    }
    return true;
}

std::int32_t entry_size_at_rung(const SizingRule& rule, std::int32_t pass1_size,
                                std::uint32_t pass1_rung, std::uint32_t chosen) noexcept {
    // Widening pass1_size first makes the whole sum signed 64-bit; subtracting the unsigned rung
    // sizes from each other would wrap when an item shrinks. A 6-byte JmpToBranch entry moved from
    // rung 2 to rung 0 gives 6 + 2 - 6 = 2.
    std::int64_t size = static_cast<std::int64_t>(pass1_size) + rung_size(rule, chosen) -
                        rung_size(rule, pass1_rung);
    return size < 0 ? 0 : static_cast<std::int32_t>(size);
}

std::optional<std::int64_t> emitted_displacement(const SizingRule& rule, std::uint32_t rung,
                                                 std::span<const std::uint8_t> bytes) noexcept {
    // ReadBack has three entries whatever the rule's own rung count, so a higher index would read
    // outside it.
    if (rung >= 3) {
        return std::nullopt;
    }
    Field field = read_back_of(rule.id)[rung];
    // A field is read only when the instruction is longer than its last byte.
    if (field.width == 0 || bytes.size() <= field.offset + field.width - 1u) {
        return std::nullopt;
    }
    std::uint32_t raw = 0;
    for (std::uint8_t i = 0; i < field.width; ++i) {
        // The bytes are joined most significant first, the byte order of the 68000.
        raw = (raw << 8) | bytes[field.offset + i];
    }
    // Narrowing to the field's own width before the result widens is what extends the sign: a
    // single byte FE gives -2, not 254.
    switch (field.width) {
    case 1: return static_cast<std::int8_t>(raw);
    case 2: return static_cast<std::int16_t>(raw);
    default: return static_cast<std::int32_t>(raw);
    }
}

} // namespace asm_core
