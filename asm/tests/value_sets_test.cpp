/*
 * Checks the fixed sets of words that options such as --cpu and --dialect accept. find_member
 * turns a word into a member's position within its set, while value_name and display_name go the
 * other way, from an enum constant to text. possible_values_line and has_member_help describe a
 * whole set for messages and help. The first two tests together expect a member's position and the
 * numeric value of its enum constant to be the same number, so tables and enums have to keep the
 * same order.
 */
#include "asm/src/cli/value_sets.hpp"

#include <gtest/gtest.h>

#include "asm/src/cli/usage_error.hpp"

namespace asm_tool {
namespace {

// A word must match a name or an alias in full. Other letter case, a trailing blank or an extra
// digit, as in "Devpac3", "68000 " and "01", finds nothing.
TEST(ValueSets, WordsSelectMembersByNameOrAliasExactly) {
    struct Case {
        ValueSetId set;
        std::string_view word;
        std::optional<std::uint8_t> member;
    };
    // The rows use constants from many different enums. Reducing each to its number lets them
    // share one column and be compared with the position that find_member returns.
    const auto n = [](auto member) { return std::optional(static_cast<std::uint8_t>(member)); };
    // Several words may lead to one member: "dsp", "dsp56k" and "56k" all select Dsp56001. The
    // same word is looked up separately in each set, so "pc" is known to both ObjKind and
    // ObjFormat, while "lout", "seka" and "hunk" belong to ObjKind and are refused by ObjFormat.
    const std::vector<Case> cases{
        {ValueSetId::Cpu, "68000", n(CpuChoice::M68000)},
        {ValueSetId::Cpu, "56001", n(CpuChoice::Dsp56001)},
        {ValueSetId::Cpu, "dsp", n(CpuChoice::Dsp56001)},
        {ValueSetId::Cpu, "dsp56k", n(CpuChoice::Dsp56001)},
        {ValueSetId::Cpu, "56k", n(CpuChoice::Dsp56001)},
        {ValueSetId::Cpu, "coldfire", std::nullopt},
        {ValueSetId::Cpu, "68000 ", std::nullopt},
        {ValueSetId::Fpu, "none", n(FpuChoice::None)},
        {ValueSetId::Fpu, "68881", n(FpuChoice::M68881)},
        {ValueSetId::CfIsa, "a+", n(CfIsaRevision::APlus)},
        {ValueSetId::CfIsa, "aplus", n(CfIsaRevision::APlus)},
        {ValueSetId::CfIsa, "A", std::nullopt},
        {ValueSetId::Dialect, "devpac3", n(DialectChoice::Devpac3)},
        {ValueSetId::Dialect, "devpac", n(DialectChoice::Devpac3)},
        {ValueSetId::Dialect, "Devpac3", std::nullopt},
        {ValueSetId::Dialect, "devpac3 ", std::nullopt},
        {ValueSetId::Dialect, "devpac4", std::nullopt},
        {ValueSetId::Dialect, "er", n(DialectChoice::Easyrider)},
        {ValueSetId::Dialect, "er68", n(DialectChoice::Easyrider)},
        {ValueSetId::Dialect, "auto", n(DialectChoice::Auto)},
        {ValueSetId::Dialect, "", std::nullopt},
        {ValueSetId::WarnLevel, "3", n(WarnLevelChoice::Strict)},
        {ValueSetId::WarnLevel, "4", std::nullopt},
        {ValueSetId::WarnLevel, "01", std::nullopt},
        {ValueSetId::WarnLevel, "-1", std::nullopt},
        {ValueSetId::ObjKind, "pc", n(ObjKind::PureC)},
        {ValueSetId::ObjKind, "mwc", n(ObjKind::Lout)},
        {ValueSetId::ObjKind, "amiga", n(ObjKind::Hunk)},
        {ValueSetId::ObjFormat, "pc", n(ObjFormat::PureC)},
        {ValueSetId::ObjFormat, "bin", n(ObjFormat::Bin)},
        {ValueSetId::ObjFormat, "lout", std::nullopt},
        {ValueSetId::ObjFormat, "seka", std::nullopt},
        {ValueSetId::ObjFormat, "hunk", std::nullopt},
        {ValueSetId::DspOutputFormat, "h", n(DspOutputFormat::C4)},
        {ValueSetId::DspOutputFormat, "c", n(DspOutputFormat::C4)},
        {ValueSetId::DspOutputFormat, "s", n(DspOutputFormat::Asm4)},
        {ValueSetId::DspOutputFormat, "inc", n(DspOutputFormat::Asm4)},
        {ValueSetId::DspOutputFormat, "s3", n(DspOutputFormat::Asm3)},
        {ValueSetId::DspOutputFormat, "asm.3", n(DspOutputFormat::Asm3)},
        {ValueSetId::DspOutputFormat, "asm56", std::nullopt},
        {ValueSetId::SymFormat, "extern", n(SymFormat::Extern)},
        {ValueSetId::SymFormat, "EXTERN", std::nullopt},
        {ValueSetId::SymAbsStyle, "vlink", n(SymAbsStyle::Vlink)},
        {ValueSetId::SymOrder, "discovery", n(SymOrder::Discovery)},
        {ValueSetId::Color, "never", n(ColorChoice::Never)},
        {ValueSetId::Color, "Auto", std::nullopt},
        {ValueSetId::Banner, "logo", n(BannerKind::Logo)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word));
        EXPECT_EQ(find_member(value_set(c.set), c.word), c.member);
    }
}

// Names and aliases are distinct within a set, so each one selects the
// member that carries it, whatever table the set was put together from.
TEST(ValueSets, EveryNameAndAliasSelectsItsOwnMember) {
    for (std::size_t id = 0; id < value_set_count; ++id) {
        const ValueSet& set = value_set(static_cast<ValueSetId>(id));
        // value_set() is asked by number, so each set must sit at the place its own id says. If
        // that fails, the test stops, since the later checks would be about the wrong set.
        ASSERT_EQ(static_cast<std::size_t>(set.id), id);
        for (std::size_t i = 0; i < set.members.size(); ++i) {
            const ValueMember& member = set.members[i];
            SCOPED_TRACE(std::string(member.name));
            EXPECT_FALSE(member.name.empty());
            // If two members shared a name or alias, the search could return only one of them and
            // the check would fail for the other. A word that is not found fails too, because an
            // empty optional never equals a position.
            EXPECT_EQ(find_member(set, member.name), i);
            for (std::string_view alias : member.aliases) {
                EXPECT_EQ(find_member(set, alias), i) << alias;
            }
        }
    }
}

// The order shown is the order of the members, and with it their numbers. Sets with similar words
// may differ: counted from 0, dri is member 4 of ObjKind but member 2 of ObjFormat, so a number
// from one set must not be used with the other.
TEST(ValueSets, ListingsShowNamesInMemberOrderWithoutAliases) {
    struct Case {
        ValueSetId set;
        std::string_view listing;
    };
    const std::vector<Case> cases{
        {ValueSetId::Cpu, "[possible values: 68000, 68010, 68020, 68030, 68040, 68060, 56001]"},
        {ValueSetId::Fpu, "[possible values: none, 68881, 68882]"},
        {ValueSetId::CfIsa, "[possible values: a, aplus, b, c]"},
        {ValueSetId::Dialect,
         "[possible values: vasm, devpac1, devpac2, devpac3, lattice, purec, turboasm, gas, "
         "madmac, rmac, alcyon, sozobon, josy, mwc, assempro, gfaasm, brainstorm, metacomco, "
         "gstasm, seka, aztec, mri, genpc, easyrider, auto]"},
        {ValueSetId::WarnLevel, "[possible values: 0, 1, 2, 3]"},
        {ValueSetId::ObjKind, "[possible values: elf, gst, aout, purec, dri, lout, seka, hunk]"},
        {ValueSetId::ObjFormat, "[possible values: elf, gst, dri, aout, purec, bin]"},
        {ValueSetId::DspOutputFormat,
         "[possible values: lod, out, p56, bin, dsp, cld, cln, c.4, c.3, asm.4, asm.3]"},
        {ValueSetId::SymFormat, "[possible values: dri, gst, extern]"},
        {ValueSetId::SymAbsStyle, "[possible values: vlink, rmac]"},
        {ValueSetId::SymOrder, "[possible values: alpha, discovery]"},
        {ValueSetId::Color, "[possible values: auto, always, never]"},
        {ValueSetId::Banner, "[possible values: none, line, logo]"},
    };
    // A newly added set fails here until it gets a row with its listing.
    ASSERT_EQ(cases.size(), value_set_count);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listing);
        EXPECT_EQ(possible_values_line(value_set(c.set)), c.listing);
    }
}

// The two lists split the sets between them. Unlike the listings test, nothing here compares their
// length with value_set_count, so a new set has to be added to the right list by hand.
TEST(ValueSets, MemberHelpOnlyWhereTheSetsHaveIt) {
    for (const ValueSetId id :
         {ValueSetId::Dialect, ValueSetId::ObjKind, ValueSetId::SymFormat, ValueSetId::SymAbsStyle,
          ValueSetId::SymOrder, ValueSetId::Color, ValueSetId::Banner}) {
        EXPECT_TRUE(has_member_help(value_set(id))) << static_cast<int>(id);
    }
    for (const ValueSetId id :
         {ValueSetId::Cpu, ValueSetId::Fpu, ValueSetId::CfIsa, ValueSetId::WarnLevel,
          ValueSetId::ObjFormat, ValueSetId::DspOutputFormat}) {
        EXPECT_FALSE(has_member_help(value_set(id))) << static_cast<int>(id);
    }
}

// value_name gives the main word a user types, not an alias: APlus is "aplus" and not "a+", and
// the Silent warning level is "0". display_name gives the spelling of the enum constant instead,
// so M68882 stays "M68882" although its word in the listing is 68882.
TEST(ValueSets, NamesAndDisplayNamesOfMembers) {
    EXPECT_EQ(value_name(CpuChoice::Dsp56001), "56001");
    EXPECT_EQ(value_name(CfIsaRevision::APlus), "aplus");
    EXPECT_EQ(value_name(DspOutputFormat::Asm4), "asm.4");
    EXPECT_EQ(value_name(WarnLevelChoice::Silent), "0");
    EXPECT_EQ(value_name(DialectChoice::PureC), "purec");
    EXPECT_EQ(value_name(ObjKind::Lout), "lout");
    EXPECT_EQ(display_name(DialectChoice::Vasm), "Vasm");
    EXPECT_EQ(display_name(DialectChoice::Devpac3), "Devpac3");
    EXPECT_EQ(display_name(DialectChoice::TurboAsm), "TurboAsm");
    EXPECT_EQ(display_name(DialectChoice::Easyrider), "Easyrider");
    EXPECT_EQ(display_name(DialectChoice::Auto), "Auto");
    EXPECT_EQ(display_name(FpuChoice::None), "None");
    EXPECT_EQ(display_name(FpuChoice::M68882), "M68882");
}

}  // namespace
}  // namespace asm_tool
