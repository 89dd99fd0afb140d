/*
 * Holds the words that the enumerated arguments accept and maps them to numbers. A row's position
 * in its table is the value of its enumerator, so find_member can return an index and value_name
 * can go back from enumerator to name. All tables are compile-time constants checked by
 * static_assert, except the dialects, which value_set assembles from the assembler's table on its
 * first call. Reordering rows changes what a typed word means.
 */
#include "asm/src/cli/value_sets.hpp"

#include <array>
#include <cassert>
#include <utility>

#include "asm-core/src/source/dialect.hpp"

namespace asm_tool {
namespace {

using Aliases = std::span<const std::string_view>;

// Alias lists are named constants because ValueMember holds only a span: the words need storage
// that lives as long as the table.
constexpr std::array<std::string_view, 3> kDspAliases{"dsp56k", "56k", "dsp"};
// Rows follow CpuChoice: "dsp" finds the last row, number 6, which is CpuChoice::Dsp56001.
constexpr std::array<ValueMember, 7> kCpu{{
    {"68000", {}, {}},
    {"68010", {}, {}},
    {"68020", {}, {}},
    {"68030", {}, {}},
    {"68040", {}, {}},
    {"68060", {}, {}},
    {"56001", kDspAliases, {}},
}};

// These are the typed names; reports show the forms in kFpuDisplay, such as "M68881" for "68881".
constexpr std::array<ValueMember, 3> kFpu{{
    {"none", {}, {}},
    {"68881", {}, {}},
    {"68882", {}, {}},
}};

constexpr std::array<std::string_view, 1> kAPlusAliases{"a+"};
constexpr std::array<ValueMember, 4> kCfIsa{{
    {"a", {}, {}},
    {"aplus", kAPlusAliases, {}},
    {"b", {}, {}},
    {"c", {}, {}},
}};

constexpr std::array<std::string_view, 1> kDevpacAliases{"devpac"};
constexpr std::array<std::string_view, 2> kEasyriderAliases{"er", "er68"};

// Extra words for a dialect, tied to it by its id rather than by position, so dialects without
// aliases need no row.
struct DialectAliases {
    asm_core::Dialect dialect;
    Aliases aliases;
};
constexpr std::array<DialectAliases, 2> kDialectAliases{{
    {asm_core::Dialect::Devpac3, kDevpacAliases},
    {asm_core::Dialect::Easyrider, kEasyriderAliases},
}};

// Members 0 to 23 are the assembler's dialects under the option values and
// descriptions of its own table; "auto" follows them.
using DialectMembers = std::array<ValueMember, asm_core::dialect_count + 1>;

// Builds the dialect set in three steps: the assembler's rows, then the aliases, then "auto".
DialectMembers dialect_members() {
    DialectMembers members{};
    for (const asm_core::DialectInfo& info : asm_core::dialect_table()) {
        // Placed by index, so the order of the assembler's table does not matter. This assigns the
        // whole member with empty aliases, which is why the aliases must be added afterwards.
        members[asm_core::dialect_index(info.id)] = {info.option_value, {}, info.description};
    }
    for (const DialectAliases& row : kDialectAliases) {
        members[asm_core::dialect_index(row.dialect)].aliases = row.aliases;
    }
    // The last slot has the index dialect_count, the number of DialectChoice::Auto.
    members.back() = {"auto", {},
                      "Heuristic detection from source file content (best-effort, per file)"};
    return members;
}

// Each name is its own position written as a digit, so "2" gives member 2,
// WarnLevelChoice::Verbose.
constexpr std::array<ValueMember, 4> kWarnLevel{{
    {"0", {}, {}},
    {"1", {}, {}},
    {"2", {}, {}},
    {"3", {}, {}},
}};

// Shared by kObjKind and kObjFormat. That is no clash, since words need to be distinct only within
// one set.
constexpr std::array<std::string_view, 1> kPcAliases{"pc"};
constexpr std::array<std::string_view, 1> kMwcAliases{"mwc"};
constexpr std::array<std::string_view, 1> kAmigaAliases{"amiga"};
constexpr std::array<ValueMember, 8> kObjKind{{
    {"elf", {}, "ELF32 big-endian m68k (vlink / vbcc / gcc-binutils)"},
    {"gst", {}, "GST linkable object (classic Devpac/HiSoft Atari `.O`)"},
    {"aout", {}, "BSD/MiNT a.out relocatable object"},
    {"purec", kPcAliases, "Pure C object (Atari group-1: Pure C / Lattice C / AHCC linkers)"},
    {"dri", {}, "Classic DRI / Alcyon relocatable object (`DMAGIC 0x601A`). Distinct from GST"},
    {"lout", kMwcAliases, "Mark Williams C / Coherent `l.out` (`0x0107` LE)"},
    {"seka", {}, "Andelos / K-Seka linkable (`A0 01` framed)"},
    {"hunk", kAmigaAliases, "Lattice / Amiga hunk (`HUNK_UNIT`)"},
}};

// The numbers differ from those of kObjKind: "dri" is 2 here but 4 there, and "bin" has no
// counterpart. A member number must not be carried from one set to the other.
constexpr std::array<ValueMember, 6> kObjFormat{{
    {"elf", {}, {}},
    {"gst", {}, {}},
    {"dri", {}, {}},
    {"aout", {}, {}},
    {"purec", kPcAliases, {}},
    {"bin", {}, {}},
}};

// Both "c" and "h" select "c.4", member 7.
constexpr std::array<std::string_view, 3> kC4Aliases{"c", "h", "c4"};
constexpr std::array<std::string_view, 1> kC3Aliases{"c3"};
// The words without a digit, "asm", "inc" and "s", belong to the 4 form; the 3 form is reached
// only by a word with a 3 in it.
constexpr std::array<std::string_view, 8> kAsm4Aliases{"asm", "inc", "inc.4", "inc4",
                                                       "s",   "s.4", "s4",    "asm4"};
constexpr std::array<std::string_view, 5> kAsm3Aliases{"inc.3", "inc3", "s.3", "s3", "asm3"};
constexpr std::array<ValueMember, 11> kDspOutputFormat{{
    {"lod", {}, {}},
    {"out", {}, {}},
    {"p56", {}, {}},
    {"bin", {}, {}},
    {"dsp", {}, {}},
    {"cld", {}, {}},
    {"cln", {}, {}},
    {"c.4", kC4Aliases, {}},
    {"c.3", kC3Aliases, {}},
    {"asm.4", kAsm4Aliases, {}},
    {"asm.3", kAsm3Aliases, {}},
}};

// One help text is enough for has_member_help to be true, so this set counts as having help
// although two members have none.
constexpr std::array<ValueMember, 3> kSymFormat{{
    {"dri", {}, {}},
    {"gst", {}, {}},
    {"extern", {}, "Write a plain-text (nm-style) .sym sidecar alongside the .TOS file"},
}};

constexpr std::array<ValueMember, 2> kSymAbsStyle{{
    {"vlink", {}, "vlink/VBCC: Abs → DEFINED|TEXT (`0x8200`)"},
    {"rmac", {}, "RMAC/Alcyon: Abs → DEFINED|EQUATED (`0xC000`)"},
}};

constexpr std::array<ValueMember, 2> kSymOrder{{
    {"alpha", {}, "Alphabetical within local/global partitions"},
    {"discovery", {}, "First-definition / source order (host rmac)"},
}};

constexpr std::array<ValueMember, 3> kColor{{
    {"auto", {}, "Colour when stderr is a terminal, `NO_COLOR` is unset and `TERM` is not "
              "`dumb` (the default)"},
    {"always", {}, "Always colour, even when piped or redirected"},
    {"never", {}, "Never colour"},
}};

constexpr std::array<ValueMember, 3> kBanner{{
    {"none", {}, "No masthead at all"},
    {"line", {}, "Single line banner"},
    {"logo", {}, "The Quillmoor block logo"},
}};

// Each table has exactly one row per enumerator (the dialects': see
// dialect_numbers_agree).
static_assert(kCpu.size() == static_cast<std::size_t>(CpuChoice::Dsp56001) + 1);
// The last enumerator plus one is the row count: FpuChoice::M68882 is 2, so three rows are needed.
// Only the number of rows is compared, not their order, which has to be kept by hand. An
// enumerator added at the end must also take the place of the one named here.
static_assert(kFpu.size() == static_cast<std::size_t>(FpuChoice::M68882) + 1);
static_assert(kCfIsa.size() == static_cast<std::size_t>(CfIsaRevision::C) + 1);
static_assert(kWarnLevel.size() == static_cast<std::size_t>(WarnLevelChoice::Strict) + 1);
static_assert(kObjKind.size() == static_cast<std::size_t>(ObjKind::Hunk) + 1);
static_assert(kObjFormat.size() == static_cast<std::size_t>(ObjFormat::Bin) + 1);
static_assert(kDspOutputFormat.size() == static_cast<std::size_t>(DspOutputFormat::Asm3) + 1);
static_assert(kSymFormat.size() == static_cast<std::size_t>(SymFormat::Extern) + 1);
static_assert(kSymAbsStyle.size() == static_cast<std::size_t>(SymAbsStyle::Rmac) + 1);
static_assert(kSymOrder.size() == static_cast<std::size_t>(SymOrder::Discovery) + 1);
static_assert(kColor.size() == static_cast<std::size_t>(ColorChoice::Never) + 1);
static_assert(kBanner.size() == static_cast<std::size_t>(BannerKind::Logo) + 1);

// A word must select at most one member: names and aliases are distinct.
// The dialect names come from the assembler's table at run time; the tests
// check that set.
constexpr bool words_distinct(std::span<const ValueMember> members) {
    // Counts a word over all names and aliases of the set, its own entry included, so a unique
    // word gives exactly 1. An alias repeated within one member gives 2 and fails as well.
    auto count = [&](std::string_view word) {
        std::size_t n = 0;
        for (const ValueMember& m : members) {
            n += m.name == word ? 1 : 0;
            for (std::string_view a : m.aliases) n += a == word ? 1 : 0;
        }
        return n;
    };
    for (const ValueMember& m : members) {
        // An empty name is refused too, which catches a row left at its default value.
        if (m.name.empty() || count(m.name) != 1) return false;
        for (std::string_view a : m.aliases) {
            if (count(a) != 1) return false;
        }
    }
    return true;
}
static_assert(words_distinct(kCpu) && words_distinct(kFpu) && words_distinct(kCfIsa) &&
              words_distinct(kWarnLevel) && words_distinct(kObjKind) &&
              words_distinct(kObjFormat) && words_distinct(kDspOutputFormat) &&
              words_distinct(kSymFormat) && words_distinct(kSymAbsStyle) &&
              words_distinct(kSymOrder) && words_distinct(kColor) && words_distinct(kBanner));

// The driver hands a chosen dialect to the assembler by number.
constexpr bool dialect_numbers_agree() {
    using asm_core::Dialect;
    // The array is sized by the assembler's dialect count: one pair too many does not compile, and
    // a missing one is left as zeros, which fails the position check below.
    constexpr std::array<std::pair<DialectChoice, Dialect>, asm_core::dialect_count> pairs{{
        {DialectChoice::Vasm, Dialect::Vasm},
        {DialectChoice::Devpac1, Dialect::Devpac1},
        {DialectChoice::Devpac2, Dialect::Devpac2},
        {DialectChoice::Devpac3, Dialect::Devpac3},
        {DialectChoice::Lattice, Dialect::Lattice},
        {DialectChoice::PureC, Dialect::PureC},
        {DialectChoice::TurboAsm, Dialect::TurboAsm},
        {DialectChoice::Gas, Dialect::Gas},
        {DialectChoice::Madmac, Dialect::Madmac},
        {DialectChoice::Rmac, Dialect::Rmac},
        {DialectChoice::Alcyon, Dialect::Alcyon},
        {DialectChoice::Sozobon, Dialect::Sozobon},
        {DialectChoice::Josy, Dialect::Josy},
        {DialectChoice::Mwc, Dialect::Mwc},
        {DialectChoice::AssemPro, Dialect::AssemPro},
        {DialectChoice::GfaAsm, Dialect::GfaAsm},
        {DialectChoice::Brainstorm, Dialect::Brainstorm},
        {DialectChoice::Metacomco, Dialect::Metacomco},
        {DialectChoice::GstAsm, Dialect::GstAsm},
        {DialectChoice::Seka, Dialect::Seka},
        {DialectChoice::Aztec, Dialect::Aztec},
        {DialectChoice::Mri, Dialect::Mri},
        {DialectChoice::Genpc, Dialect::Genpc},
        {DialectChoice::Easyrider, Dialect::Easyrider},
    }};
    // Both enumerators must equal the position, not merely each other, because the number is also
    // the index into the dialect members. display_name relies on the same agreement when it casts
    // a DialectChoice to the assembler's type.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (static_cast<std::size_t>(pairs[i].first) != i ||
            static_cast<std::size_t>(pairs[i].second) != i) {
            return false;
        }
    }
    // Auto has to come directly after the last dialect, where dialect_members puts its row.
    return static_cast<std::size_t>(DialectChoice::Auto) == asm_core::dialect_count;
}
static_assert(dialect_numbers_agree());

// Indexed by FpuChoice, so the order must be that of the enumerators.
constexpr std::array<std::string_view, 3> kFpuDisplay{"None", "M68881", "M68882"};
static_assert(kFpuDisplay.size() == kFpu.size());

}  // namespace

const ValueSet& value_set(ValueSetId id) noexcept {
    // Put together on first use: the dialect members are read from the
    // assembler's table, which is no constant here.
    static const DialectMembers dialects = dialect_members();
    // Rows stand in ValueSetId order because the id is used as the index. The sets hold only
    // spans, so the dialect members must be static as well and be built first. The returned
    // reference stays valid until static objects are destroyed at exit.
    static const std::array<ValueSet, value_set_count> sets{{
        {ValueSetId::Cpu, kCpu},
        {ValueSetId::Fpu, kFpu},
        {ValueSetId::CfIsa, kCfIsa},
        {ValueSetId::Dialect, dialects},
        {ValueSetId::WarnLevel, kWarnLevel},
        {ValueSetId::ObjKind, kObjKind},
        {ValueSetId::ObjFormat, kObjFormat},
        {ValueSetId::DspOutputFormat, kDspOutputFormat},
        {ValueSetId::SymFormat, kSymFormat},
        {ValueSetId::SymAbsStyle, kSymAbsStyle},
        {ValueSetId::SymOrder, kSymOrder},
        {ValueSetId::Color, kColor},
        {ValueSetId::Banner, kBanner},
    }};
    const auto index = static_cast<std::size_t>(id);
    // The stored id exposes a row in the wrong place. Where NDEBUG is defined the assert is gone,
    // and the order of the rows is all that the lookup rests on.
    assert(index < sets.size() && sets[index].id == id);
    return sets[index];
}

// Returns the position as the member number: in the dialect set "er68" gives 23, the same as that
// dialect's own name. The largest set has 25 members, so the index fits in eight bits.
std::optional<std::uint8_t> find_member(const ValueSet& set, std::string_view text) noexcept {
    for (std::size_t i = 0; i < set.members.size(); ++i) {
        const ValueMember& member = set.members[i];
        if (member.name == text) return static_cast<std::uint8_t>(i);
        for (std::string_view alias : member.aliases) {
            if (alias == text) return static_cast<std::uint8_t>(i);
        }
    }
    return std::nullopt;
}

bool has_member_help(const ValueSet& set) noexcept {
    for (const ValueMember& member : set.members) {
        if (!member.help.empty()) return true;
    }
    return false;
}

std::string_view display_name(DialectChoice dialect) noexcept {
    // Auto has no counterpart among the assembler's dialects and must be answered before the cast.
    if (dialect == DialectChoice::Auto) return "Auto";
    return asm_core::dialect_name(static_cast<asm_core::Dialect>(dialect));
}

std::string_view display_name(FpuChoice fpu) noexcept {
    // The index is not checked, so the argument must be one of the three enumerators.
    return kFpuDisplay[static_cast<std::size_t>(fpu)];
}

}  // namespace asm_tool
