/*
 * Checks how single words are classified: directives, mnemonics, branch words, registers and macro
 * names, directly or through aliases. Most tests run a table of words through one lookup and
 * compare the answers. Directive and mnemonic lookups compare exactly and expect upper case, while
 * the alias, register and macro lookups accept other spellings. Aliases, macro names and dialect
 * options are built inside the test that needs them and passed in, so no test depends on another.
 */
#include "asm-core/src/parse/keywords.hpp"

#include <string>

#include <gtest/gtest.h>

#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/tests/support/ascii_case.hpp"

namespace asm_core {
namespace {

using testing_support::ascii_lower;

TEST(Keywords, TablesHoldTheirNamesAndCompareExactly) {
    // The loop below finds only names that are in the table, so it cannot notice one that went
    // missing; the count does. Adding or removing a directive means changing this number.
    EXPECT_EQ(directive_name_table().size(), 215u);
    for (std::string_view name : directive_name_table()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(is_directive_name(name));
        // Holds only while each name contains a letter that changes in lower case; a name without
        // one would equal its own lower-case form and fail here.
        EXPECT_FALSE(is_directive_name(ascii_lower(name)));
    }
    for (std::string_view name : instruction_mnemonic_table()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(is_instruction_mnemonic(name));
        EXPECT_FALSE(is_instruction_mnemonic(ascii_lower(name)));
    }
    for (std::string_view name : branch_word_table()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(is_branch_word(name));
    }
    // DEFAULT belongs to one dialect, as DialectDirectives checks, so the common table must not
    // claim it.
    EXPECT_FALSE(is_directive_name("DEFAULT"));
    EXPECT_FALSE(is_branch_word("DBRA"));
}

TEST(Keywords, SplitSizeSuffix) {
    struct Case {
        std::string_view word;
        std::string_view base;
        std::optional<m68k::OpSize> size;
    };
    // The cut is made at the last dot, and only for a known size letter: "a.b.w" gives "a.b" and
    // Word, while "move.q" and "b.byte" stay whole. A trailing dot is dropped without giving a
    // size, one dot at a time, so "x.." becomes "x.". The base keeps its spelling, and may be
    // empty.
    const Case cases[] = {
        {"move.l", "move", m68k::OpSize::Long},
        {"MOVE.W", "MOVE", m68k::OpSize::Word},
        {"a.b.w", "a.b", m68k::OpSize::Word},
        {".w", "", m68k::OpSize::Word},
        {"x.", "x", std::nullopt},
        {"move.q", "move.q", std::nullopt},
        {"lea", "lea", std::nullopt},
        {"fmove.P", "fmove", m68k::OpSize::Packed},
        {"dc.S", "dc", m68k::OpSize::Single},
        {"dc.d", "dc", m68k::OpSize::Double},
        {"fadd.x", "fadd", m68k::OpSize::Ext},
        {"b.byte", "b.byte", std::nullopt},
        {"", "", std::nullopt},
        {"x..", "x.", std::nullopt},
        {"..w", ".", m68k::OpSize::Word},
        {".", "", std::nullopt},
        {"w", "w", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        SizeSplit split = split_size_suffix(c.word);
        EXPECT_EQ(split.base, c.base);
        EXPECT_EQ(split.size, c.size);
    }
}

TEST(Keywords, InstructionMnemonics) {
    struct Case {
        std::string_view word;
        bool mnemonic;
    };
    // A size has to be split off before asking: "MOVE.L" is no mnemonic, though "MOVE.Q" is
    // accepted as it stands. The TRAP and FTRAP families need exactly one condition after the
    // stem, so TRAPNE passes, while TRAPX, TRAPNEX and a bare FTRAP do not.
    const Case cases[] = {
        {"MOVE", true},      {"move", false},     {"MOVE16", false}, {"ABCD", false},
        {"CAS", false},      {"MOVE.Q", true},    {"MOVE.L", false}, {"TRAPNE", true},
        {"TRAPT", true},     {"TRAPHS", true},    {"TRAPX", false},  {"TRAPNEX", false},
        {"FTRAPOGT", true},  {"FTRAPST", true},   {"FTRAPXX", false}, {"FTRAP", false},
        {"NOP", true},       {"PFLUSHAN", true},  {"RTS", true},     {"FSINCOS", false},
        {"LINE_A", true},    {"FMOVECR", true},   {"", false},
        {"BGND", true},      {"HALT", true},      {"ILLEGAL", true}, {"VSYNC", true},
        {"RESET", true},     {"TPF", true},       {"E0", false},     {"_X", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(is_instruction_mnemonic(c.word), c.mnemonic);
    }
    // A separate question from the one above: MOVE is a mnemonic but not an extended one.
    EXPECT_TRUE(is_extended_mnemonic("TRAPV"));
    EXPECT_FALSE(is_extended_mnemonic("MOVE"));
}

TEST(Keywords, AliasChains) {
    OpsynAliasMap aliases;
    // Keys are in upper case, while targets are kept as written and may carry a size. Each step
    // therefore drops the size and folds the case before the next lookup: MV2 leads to "mv", then
    // MV, then "move.l", which ends at the mnemonic MOVE.
    aliases.emplace("A", "b");
    aliases.emplace("B", "a.w");
    aliases.emplace("MV", "move.l");
    aliases.emplace("MV2", "mv");
    aliases.emplace("DEFW", "dc.w");
    aliases.emplace("BACK", "rts");
    aliases.emplace("SELF", "self");

    struct Case {
        std::string_view word;
        bool mnemonic;
        bool directive;
        bool operandless;
    };
    const Case cases[] = {
        {"A", false, false, false},    // A -> B -> A: a cycle ends the chain
        {"SELF", false, false, false},
        {"MV", true, false, false},
        {"mv", true, false, false},    // found through its upper-case form
        {"MV2", true, false, false},   // two steps
        {"DEFW", false, true, false},
        {"BACK", true, false, true},
        {"UNKNOWN", false, false, false},
        {"MOVE", true, false, false},  // passes without an alias
    };
    const ParseOptions options = dialect_pass_profile(Dialect::Vasm);
    // Left empty so that no macro can take a directive's name away.
    const NameSet macros;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(is_mnemonic_word(aliases, c.word), c.mnemonic);
        EXPECT_EQ(is_directive_word(options, macros, aliases, c.word), c.directive);
        EXPECT_EQ(is_operandless_word(aliases, c.word), c.operandless);
    }
    // Without aliases MV means nothing, so the hits above came from the map.
    EXPECT_FALSE(is_mnemonic_word(OpsynAliasMap{}, "MV"));
}

TEST(Keywords, DialectDirectives) {
    // Words that are directives only in some dialects, and the dialects.
    struct Case {
        std::string_view word;
        std::vector<Dialect> dialects;
    };
    const Case cases[] = {
        {"WHILE", {Dialect::Genpc}},
        {"DEFAULT", {Dialect::Genpc}},
        {"FILL", {Dialect::Gas}},
        {"ABS", {Dialect::Madmac, Dialect::Rmac, Dialect::GfaAsm, Dialect::Brainstorm}},
        {"MC68020", {Dialect::Rmac}},
        {"MODUL", {Dialect::Easyrider}},
        {"CSECT", {Dialect::Lattice}},
    };
    const NameSet macros;
    for (const Case& c : cases) {
        // Runs over all dialects, not just the listed ones, so a word accepted by one dialect too
        // many fails as well. The values must run from 0 without gaps for the cast to be valid.
        for (std::size_t d = 0; d < dialect_count; ++d) {
            auto dialect = static_cast<Dialect>(d);
            SCOPED_TRACE(testing::Message() << c.word << " in " << dialect_name(dialect));
            bool expected = std::find(c.dialects.begin(), c.dialects.end(), dialect) !=
                            c.dialects.end();
            EXPECT_EQ(is_dialect_directive(dialect_pass_profile(dialect), macros, c.word),
                      expected);
        }
    }
    const ParseOptions vasm = dialect_pass_profile(Dialect::Vasm);
    EXPECT_TRUE(is_dialect_directive(vasm, macros, "SECTION"));
    EXPECT_TRUE(is_dialect_directive(vasm, macros, "PUSH"));
    // A macro takes over the directive of the same name and no other: PUSH stops being a
    // directive, POPALL remains one.
    NameSet push_macro;
    push_macro.emplace("PUSH");
    EXPECT_FALSE(is_dialect_directive(vasm, push_macro, "PUSH"));
    EXPECT_TRUE(is_dialect_directive(vasm, push_macro, "POPALL"));
}

TEST(Keywords, KnownMacroNames) {
    NameSet macros;
    macros.emplace("PRINTIT");
    EXPECT_TRUE(is_known_macro_name(macros, "printit", "PRINTIT"));
    // The third argument is the caller's upper-case form. It misses here, so the hit shows that
    // the word itself is upper-cased and looked up too.
    EXPECT_TRUE(is_known_macro_name(macros, "PrintIt", "other"));
    EXPECT_FALSE(is_known_macro_name(macros, "print", "PRINT"));
    // Names of any length are upper-cased whole.
    macros.emplace(std::string(70, 'M') + "X");
    EXPECT_TRUE(is_known_macro_name(macros, std::string(70, 'm') + "x", "other"));
    // Differs from the stored name only in its missing last byte, which a comparison of shortened
    // names would overlook.
    EXPECT_FALSE(is_known_macro_name(macros, std::string(70, 'm'), "other"));
}

TEST(Keywords, RegisterNames) {
    struct Case {
        std::string_view word;
        RegisterRef ref;
    };
    // The r names cover both banks: r0 to r7 are data registers, and from r8 on the address
    // register is the number less 8, so r10 is A2 and r15 is A7, the same as SP. Words that name
    // neither kind, pc among them, give an empty RegisterRef.
    const Case cases[] = {
        {"d0", {RegisterKind::Data, 0}},    {"D7", {RegisterKind::Data, 7}},
        {"r3", {RegisterKind::Data, 3}},    {"a5", {RegisterKind::Address, 5}},
        {"R8", {RegisterKind::Address, 0}}, {"r9", {RegisterKind::Address, 1}},
        {"r10", {RegisterKind::Address, 2}}, {"R12", {RegisterKind::Address, 4}},
        {"r15", {RegisterKind::Address, 7}}, {"SP", {RegisterKind::Address, 7}},
        {"r16", {}},                        {"a8", {}},
        {"d8", {}},                         {"pc", {}},
        {"", {}},                           {"d", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(parse_register_name(c.word), c.ref);
    }
    EXPECT_EQ(is_fp_register_name("FP7").number, 7);
    EXPECT_TRUE(is_fp_register_name("fp0").found);
    EXPECT_FALSE(is_fp_register_name("fp8").found);
    // The bare word needs is_fp_word; this lookup wants a digit from 0 to 7 after it.
    EXPECT_FALSE(is_fp_register_name("fp").found);
    EXPECT_TRUE(is_data_register_name("R2").found);
    EXPECT_FALSE(is_data_register_name("a2").found);
    EXPECT_TRUE(is_fp_word("Fp"));
    EXPECT_TRUE(is_pc_word("pC"));
    EXPECT_TRUE(is_sp_word("sp"));
    EXPECT_FALSE(is_sp_word("spx"));
}

TEST(Keywords, FpuControlRegistersAndRareWords) {
    // Each register has a bit of its own, so the masks of several can be combined: FPCR with FPIAR
    // would be 4 | 1 = 5.
    EXPECT_EQ(fpu_control_register_mask("fpcr").mask, 4);
    EXPECT_EQ(fpu_control_register_mask("FPSR").mask, 2);
    EXPECT_EQ(fpu_control_register_mask("FpIaR").mask, 1);
    EXPECT_FALSE(fpu_control_register_mask("FPI").found);
    EXPECT_TRUE(is_rare_operandless("PULSE", false));
    // The second argument alone turns the answer for PULSE around.
    EXPECT_FALSE(is_rare_operandless("PULSE", true));
    EXPECT_FALSE(is_rare_operandless("NOP", false));
}

TEST(Keywords, UpperName32) {
    const std::string long_name = "abcdefghijklmnopqrstuvwxyz_0123456789ab";  // 39 bytes
    // 26 letters, the underscore and five digits make 32 bytes; the other seven are cut off.
    EXPECT_EQ(upper_name_32(long_name).view(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ_01234");
    // A two-byte character at bytes 31 and 32 is dropped whole.
    const std::string straddling = std::string(31, 'x') + "\xC3\xA9" + "yz";
    // 31 + 2 would be 33 bytes, one over the limit, and half a character would be broken UTF-8.
    // The "yz" behind it does not move up into the free byte.
    EXPECT_EQ(upper_name_32(straddling).view(), std::string(31, 'X'));
    const std::string fitting = std::string(30, 'x') + "\xC3\xA9" + "yz";
    // 30 + 2 fills the 32 bytes exactly. Bytes outside ASCII are copied unchanged, not
    // upper-cased.
    EXPECT_EQ(upper_name_32(fitting).view(), std::string(30, 'X') + "\xC3\xA9");
    EXPECT_EQ(upper_name_32("move.l").view(), "MOVE.L");
    EXPECT_EQ(upper_name_32("").view(), "");
}

}  // namespace
}  // namespace asm_core
